#include "Korvel/plugs/CompoundDataPlug.h"

// The plug layer sits below the plug algorithms. Reading a member's value as
// data is the one call upward, kept in `memberDataAndName`: the algorithms
// own the table of which data type each plug type gives.
#include "Korvel/boxes/PlugAlgo.h"

#include "Tavrix/Exception.h"

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( CompoundDataPlug );

namespace
{

const size_t g_valueIndex = 1;

// Deliberately not `isalnum`, whose answer for bytes outside ASCII depends
// on the locale: component names allow ASCII letters and digits only.
bool isAsciiAlphanumeric( char c )
{
	return ( c >= 'a' && c <= 'z' ) || ( c >= 'A' && c <= 'Z' ) || ( c >= '0' && c <= '9' );
}

const std::string g_unnamedMember( "member1" );

// A valid component name made of an entry's name. A name that would start
// with a digit gets a leading "_", and an empty one the unnamed form.
std::string memberPlugName( const std::string &entryName )
{
	if( entryName.empty() )
	{
		return g_unnamedMember;
	}

	std::string result;
	result.reserve( entryName.size() + 1 );
	if( entryName[0] >= '0' && entryName[0] <= '9' )
	{
		result += '_';
	}
	for( char c : entryName )
	{
		result += isAsciiAlphanumeric( c ) ? c : '_';
	}
	return result;
}

// Null for a member that is not complete enough to count.
const ValuePlug *memberValuePlug( const NameValuePlug *member )
{
	const Plug *valuePlug = member->getChild<Plug>( g_valueIndex );
	if( !valuePlug )
	{
		return nullptr;
	}
	if( !valuePlug->isInstanceOf( ValuePlugTypeId ) )
	{
		throw Exception( "Not a ValuePlug" );
	}
	return static_cast<const ValuePlug *>( valuePlug );
}

template<typename Map>
void fillMap( const CompoundDataPlug *plug, Map &map )
{
	std::string name;
	for( const GraphComponentPtr &child : plug->children() )
	{
		if( !child->isInstanceOf( NameValuePlugTypeId ) )
		{
			continue;
		}
		const NameValuePlug *member = static_cast<const NameValuePlug *>( child.get() );
		if( DataPtr data = plug->memberDataAndName( member, name ) )
		{
			map[InternedString( name )] = std::move( data );
		}
	}
}

} // namespace

CompoundDataPlug::CompoundDataPlug( const std::string &name, Direction direction, unsigned flags )
	:	ValuePlug( name, direction, flags )
{
}

CompoundDataPlug::~CompoundDataPlug()
{
}

bool CompoundDataPlug::acceptsChild( const GraphComponent *potentialChild ) const
{
	return ValuePlug::acceptsChild( potentialChild ) && potentialChild->isInstanceOf( NameValuePlugTypeId );
}

PlugPtr CompoundDataPlug::createCounterpart( const std::string &name, Direction direction ) const
{
	PlugPtr result = new CompoundDataPlug( name, direction, getFlags() );
	for( PlugIterator it( this ); !it.done(); ++it )
	{
		result->addChild( it->createCounterpart( it->getName(), direction ) );
	}
	return result;
}

void CompoundDataPlug::addMembers( const CompoundData *members, bool nameFromMember )
{
	for( const auto &entry : members->readable() )
	{
		const std::string &entryName = entry.first;
		addChild(
			new NameValuePlug(
				entryName, entry.second.get(),
				nameFromMember ? memberPlugName( entryName ) : g_unnamedMember,
				In, Default | Dynamic
			)
		);
	}
}

DataPtr CompoundDataPlug::memberDataAndName( const NameValuePlug *member, std::string &name ) const
{
	if( const BoolPlug *enabledPlug = member->enabledPlug() )
	{
		if( !enabledPlug->getValue() )
		{
			return nullptr;
		}
	}

	const StringPlug *namePlug = member->namePlug();
	if( !namePlug || member->children().size() < 2 )
	{
		return nullptr;
	}

	name = namePlug->getValue();
	if( name.empty() )
	{
		return nullptr;
	}

	const ValuePlug *valuePlug = memberValuePlug( member );
	if( !valuePlug )
	{
		return nullptr;
	}
	return PlugAlgo::extractDataFromPlug( valuePlug );
}

void CompoundDataPlug::fillCompoundData( CompoundDataMap &compoundDataMap ) const
{
	fillMap( this, compoundDataMap );
}

void CompoundDataPlug::fillCompoundObject( CompoundObject::ObjectMap &compoundObjectMap ) const
{
	fillMap( this, compoundObjectMap );
}

MurmurHash CompoundDataPlug::hash() const
{
	MurmurHash result;
	for( const GraphComponentPtr &child : children() )
	{
		if( !child->isInstanceOf( NameValuePlugTypeId ) )
		{
			continue;
		}
		const NameValuePlug *member = static_cast<const NameValuePlug *>( child.get() );
		if( const BoolPlug *enabledPlug = member->enabledPlug() )
		{
			if( !enabledPlug->getValue() )
			{
				continue;
			}
		}
		// A member still being put together counts for nothing, as it does
		// when the map is filled.
		const StringPlug *namePlug = member->namePlug();
		const ValuePlug *valuePlug = namePlug ? memberValuePlug( member ) : nullptr;
		if( !valuePlug )
		{
			continue;
		}
		namePlug->hash( result );
		valuePlug->hash( result );
	}
	return result;
}
