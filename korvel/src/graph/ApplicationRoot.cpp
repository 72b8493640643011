/*
 * Builds the top of a component tree: the constructor makes a script container and a preferences
 * component, and the accessors find them again by name. The root also keeps one clipboard object,
 * announcing each change through a signal, and works out the preferences folder from the home
 * directory and its own name. Saving to a file throws in this class.
 */
#include "Korvel/graph/ApplicationRoot.h"

#include "Korvel/graph/Preferences.h"

#include "Tavrix/Exception.h"

#include "boost/filesystem/operations.hpp"

#include <cstdlib>

using namespace Korvel;

KORVEL_DEFINE_RUNTIMETYPED( ApplicationRoot );

ApplicationRoot::ApplicationRoot( const std::string &name )
	:	GraphComponent( name )
{
	setChild( "scripts", new ScriptContainer() );
	setChild( "preferences", new Preferences() );
}

ApplicationRoot::~ApplicationRoot()
{
}

bool ApplicationRoot::acceptsChild( const GraphComponent * ) const
{
	// The constructor's two additions meet 0 and then 1 children and pass; with 2 in place any
	// other is refused. `setChild` asks before it removes a namesake, so it cannot replace either
	// of them.
	return children().size() < 2;
}

bool ApplicationRoot::acceptsParent( const GraphComponent * ) const
{
	return false;
}

ScriptContainer *ApplicationRoot::scripts()
{
	return getChild<ScriptContainer>( "scripts" );
}

const ScriptContainer *ApplicationRoot::scripts() const
{
	return getChild<ScriptContainer>( "scripts" );
}

Preferences *ApplicationRoot::preferences()
{
	return getChild<Preferences>( "preferences" );
}

const Preferences *ApplicationRoot::preferences() const
{
	return getChild<Preferences>( "preferences" );
}

const Tavrix::Object *ApplicationRoot::getClipboardContents() const
{
	// Null until the first `setClipboardContents`; the root keeps ownership.
	return m_clipboardContents.get();
}

void ApplicationRoot::setClipboardContents( const Tavrix::Object *contents )
{
	if( !contents )
	{
		throw Tavrix::InvalidArgumentException( "Clipboard contents must not be null." );
	}
	// Compared by value, so setting equal contents again emits no signal.
	if( m_clipboardContents && !m_clipboardContents->isNotEqualTo( contents ) )
	{
		return;
	}
	// A copy of its own, so that the caller changing its object later
	// cannot change what every script would paste.
	m_clipboardContents = contents->copy();
	// Emitted after the store, so slots read the new contents.
	m_clipboardContentsChangedSignal( this );
}

ApplicationRoot::RootSignal &ApplicationRoot::clipboardContentsChangedSignal()
{
	return m_clipboardContentsChangedSignal;
}

std::string ApplicationRoot::preferencesLocation() const
{
	const char *home = std::getenv( "HOME" );
	if( !home )
	{
		throw Tavrix::Exception( "$HOME environment variable not set" );
	}

	const std::string location = std::string( home ) + "/korvel/startup/" + getName().string();
	// Runs on every call, so merely asking for the default file name creates the folder; one that
	// exists already is no error.
	boost::filesystem::create_directories( location );
	return location;
}

std::string ApplicationRoot::defaultPreferencesFileName() const
{
	return preferencesLocation() + "/preferences.py";
}

void ApplicationRoot::savePreferences() const
{
	savePreferences( defaultPreferencesFileName() );
}

void ApplicationRoot::savePreferences( const std::string & ) const
{
	throw Tavrix::Exception( "Cannot save preferences from an ApplicationRoot not created in Python." );
}
