/*
 * Removes variables from the context in which the input is evaluated. ContextProcessor opens the
 * scope and calls processContext, which hands the value of "variables" to removeMatching;
 * affectsContext names the same plug, so editing it dirties the outputs.
 */
#include "Korvel/nodes/DeleteContextVariables.h"

#include "Korvel/plugs/StringPlug.h"

#include "Tavrix/StringAlgo.h"

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( DeleteContextVariables );

size_t DeleteContextVariables::g_firstPlugIndex = 0;

DeleteContextVariables::DeleteContextVariables( const std::string &name )
	:	ContextProcessor( name )
{
	storeIndexOfNextChild( g_firstPlugIndex );
	addChild( new StringPlug( "variables", Plug::In, "", Plug::Default, StringAlgo::AllSubstitutions ) );
}

DeleteContextVariables::~DeleteContextVariables()
{
}

StringPlug *DeleteContextVariables::variablesPlug()
{
	return getChild<StringPlug>( g_firstPlugIndex );
}

const StringPlug *DeleteContextVariables::variablesPlug() const
{
	return getChild<StringPlug>( g_firstPlugIndex );
}

bool DeleteContextVariables::affectsContext( const Plug *input ) const
{
	return input == variablesPlug();
}

void DeleteContextVariables::processContext( Context::EditableScope &context, boost::intrusive_ptr<const RefCounted> & ) const
{
	// Removing lends no values to the scope, so the storage parameter stays unnamed and untouched.
	context.removeMatching( variablesPlug()->getValue() );
}
