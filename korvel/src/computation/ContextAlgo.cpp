/*
 * Opens an editable scope with certain context variables removed, chosen by the type of a plug.
 * Registrations append names to one process-wide table, and each scope looks up the plug's exact
 * type id there, so names registered for a base type are not found.
 */
#include "Korvel/computation/ContextAlgo.h"

#include "Korvel/graph/Plug.h"

#include "boost/container/flat_map.hpp"

#include <vector>

using namespace Tavrix;
using namespace Korvel;

namespace
{

using Registry = boost::container::flat_map<TypeId, std::vector<InternedString>>;

// Made on first use, so that registrations from any library's static
// initialisers find it.
Registry &registry()
{
	static Registry g_registry;
	return g_registry;
}

} // namespace

ContextAlgo::GlobalScope::GlobalScope( const Context *context, const Plug *plug )
{
	const Registry &r = registry();
	auto it = r.find( plug->typeId() );
	if( it == r.end() )
	{
		return;
	}
	// Made only now, so that a type without registrations costs no context copy.
	m_scope.emplace( context );
	for( const InternedString &name : it->second )
	{
		m_scope->remove( name );
	}
}

ContextAlgo::GlobalScope::~GlobalScope() = default;

ContextAlgo::GlobalScope::Registration::Registration( TypeId plugTypeId, const std::initializer_list<InternedString> &variablesToRemove )
{
	std::vector<InternedString> &names = registry()[plugTypeId];
	// Repeated registrations for a type add up; a name listed twice does no harm, as removing an
	// absent variable does nothing.
	names.insert( names.end(), variablesToRemove.begin(), variablesToRemove.end() );
}
