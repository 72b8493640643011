/*
 * Copies metadata between components by reading each value from the source and registering it on
 * the destination as an instance value. The general copies share one recursive walk, which pairs
 * children by name and differs between callers only in its predicate and its persistence filter.
 * Copying colours stands apart: it handles two fixed keys on a single plug and does not descend.
 */
#include "Korvel/metadata/MetadataAlgo.h"

#include "Korvel/graph/Plug.h"
#include "Korvel/metadata/Metadata.h"

#include "Tavrix/StringAlgo.h"

using namespace Korvel;
using namespace Tavrix;

// Copying metadata from one component to another.

namespace
{

template<typename Predicate>
void copyWalk( const GraphComponent *from, GraphComponent *to, bool persistentOnly, const Predicate &predicate, bool persistent )
{
	std::vector<InternedString> keys;
	// Keys are gathered before anything is registered, so registrations cannot disturb the loop.
	// With instanceOnly false, values that `from` gets from its type are included.
	Metadata::registeredValues( from, keys, /* instanceOnly = */ false, persistentOnly );
	for( const auto &key : keys )
	{
		if( predicate( from, to, key ) )
		{
			// Registered even when `from` sees no value, so that `to` shows
			// none either, whatever its own type says.
			Metadata::registerValue( to, key, Metadata::value<Data>( from, key ), persistent );
		}
	}

	for( const auto &fromChild : from->children() )
	{
		// Children of `from` with no namesake under `to` are passed over together with everything
		// below them.
		if( GraphComponent *toChild = to->getChild( fromChild->getName() ) )
		{
			copyWalk( fromChild.get(), toChild, persistentOnly, predicate, persistent );
		}
	}
}

const InternedString &connectionGadgetColorName()
{
	static const InternedString g_name( "connectionGadget:color" );
	return g_name;
}

const InternedString &noduleColorName()
{
	static const InternedString g_name( "nodule:color" );
	return g_name;
}

} // namespace

void MetadataAlgo::Detail::copyIf( const GraphComponent *from, GraphComponent *to, const CopyPredicate &predicate, bool persistent )
{
	copyWalk( from, to, /* persistentOnly = */ false, predicate, persistent );
}

void MetadataAlgo::copy( const GraphComponent *from, GraphComponent *to, bool persistent )
{
	copyWalk( from, to, /* persistentOnly = */ false, []( const GraphComponent *, const GraphComponent *, const InternedString & ) { return true; }, persistent );
}

void MetadataAlgo::copy( const GraphComponent *from, GraphComponent *to, const std::string &exclude, bool persistentOnly, bool persistent )
{
	copyWalk(
		from, to, persistentOnly,
		[&exclude]( const GraphComponent *, const GraphComponent *, const InternedString &key ) {
			// A key is copied when it does not match the `exclude` pattern, at every level of the
			// walk.
			return !StringAlgo::match( key.string(), exclude );
		},
		persistent
	);
}

void MetadataAlgo::copyColors( const Plug *from, Plug *to, bool overwrite )
{
	for( const InternedString *key : { &connectionGadgetColorName(), &noduleColorName() } )
	{
		// Each key is judged separately, so one colour may be kept while the other is copied.
		if( !overwrite && Metadata::value<Data>( to, *key ) )
		{
			continue;
		}
		// Unlike the walk above, a missing source value is not registered, so `to` keeps what it
		// has.
		if( ConstDataPtr value = Metadata::value<Data>( from, *key ) )
		{
			Metadata::registerValue( to, *key, value, /* persistent = */ true );
		}
	}
}
