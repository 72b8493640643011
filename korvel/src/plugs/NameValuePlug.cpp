/*
 * Pairs a name with a value plug of a chosen type, and optionally a switch, held as children at
 * fixed positions 0, 1 and 2. Except for the one that builds an empty plug, the constructors lead
 * to one that adds the name and then the value; those taking `defaultEnabled` add the switch
 * afterwards. `acceptsChild` enforces the same order for children added one at a time, and the
 * accessors rely on it because they look up by position.
 */
#include "Korvel/plugs/NameValuePlug.h"

// The plug layer sits below the plug algorithms; the one call upward is the
// constructor that builds a value plug from data, which needs their table of
// which plug holds which data type.
#include "Korvel/boxes/PlugAlgo.h"

#include "Tavrix/Exception.h"
#include "Tavrix/StringAlgo.h"

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( NameValuePlug );

namespace
{

const InternedString g_nameName( "name" );
const InternedString g_valueName( "value" );
const InternedString g_enabledName( "enabled" );

const size_t g_nameIndex = 0;
const size_t g_valueIndex = 1;
const size_t g_enabledIndex = 2;

// Lets an initializer list read from the value plug: the check runs before the base class is
// built, ahead of the first dereference.
const Plug *checkedValuePlug( const PlugPtr &valuePlug )
{
	if( !valuePlug )
	{
		throw InvalidArgumentException( "NameValuePlug needs a value plug" );
	}
	return valuePlug.get();
}

} // namespace

NameValuePlug::NameValuePlug( const std::string &name, Direction direction, unsigned flags )
	:	ValuePlug( name, direction, flags )
{
}

NameValuePlug::NameValuePlug( const std::string &nameDefault, const PlugPtr &valuePlug, const std::string &name, unsigned flags )
	:	ValuePlug( name, checkedValuePlug( valuePlug )->direction(), flags )
{
	addChild( new StringPlug( g_nameName, valuePlug->direction(), nameDefault, Default, StringAlgo::AllSubstitutions ) );
	// The value plug itself is adopted, not a copy. It must be renamed first, since `acceptsChild`
	// takes only a second child called "value".
	valuePlug->setName( g_valueName );
	addChild( valuePlug );
}

NameValuePlug::NameValuePlug( const std::string &nameDefault, const PlugPtr &valuePlug, const std::string &name )
	:	NameValuePlug( nameDefault, valuePlug, name, checkedValuePlug( valuePlug )->getFlags() )
{
}

NameValuePlug::NameValuePlug( const std::string &nameDefault, const Data *defaultValue, const std::string &name, Direction direction, unsigned flags )
	:	NameValuePlug( nameDefault, PlugAlgo::createPlugFromData( g_valueName, direction, flags, defaultValue ), name )
{
}

NameValuePlug::NameValuePlug( const std::string &nameDefault, const Data *defaultValue, bool defaultEnabled, const std::string &name, Direction direction, unsigned flags )
	:	NameValuePlug( nameDefault, defaultValue, name, direction, flags )
{
	addChild( new BoolPlug( g_enabledName, direction, defaultEnabled, Default ) );
}

NameValuePlug::NameValuePlug( const std::string &nameDefault, const PlugPtr &valuePlug, bool defaultEnabled, const std::string &name, unsigned flags )
	:	NameValuePlug( nameDefault, valuePlug, name, flags )
{
	// `direction()` is this plug's own, already taken from the value plug.
	addChild( new BoolPlug( g_enabledName, direction(), defaultEnabled, Default ) );
}

NameValuePlug::NameValuePlug( const std::string &nameDefault, const PlugPtr &valuePlug, bool defaultEnabled, const std::string &name )
	:	NameValuePlug( nameDefault, valuePlug, defaultEnabled, name, checkedValuePlug( valuePlug )->getFlags() )
{
}

NameValuePlug::~NameValuePlug()
{
}

bool NameValuePlug::acceptsChild( const GraphComponent *potentialChild ) const
{
	if( !Plug::acceptsChild( potentialChild ) )
	{
		return false;
	}

	const InternedString &childName = potentialChild->getName();
	switch( children().size() )
	{
		case 0 :
			return childName == g_nameName && potentialChild->isInstanceOf( StringPlugTypeId );
		case 1 :
			// Only the name is checked here, so the value can be any kind of plug the base class
			// accepts.
			return childName == g_valueName && namePlug();
		case 2 :
			return
				childName == g_enabledName && potentialChild->isInstanceOf( BoolPlugTypeId ) &&
				namePlug() && getChild<Plug>( g_valueIndex )
			;
		default :
			return false;
	}
}

PlugPtr NameValuePlug::createCounterpart( const std::string &name, Direction direction ) const
{
	const StringPlug *namePlug = this->namePlug();
	const Plug *valuePlug = getChild<Plug>( g_valueIndex );
	if( !namePlug && !valuePlug )
	{
		return new NameValuePlug( name, direction, getFlags() );
	}
	// A plug with a name child but no value yet ends here; a wholly empty one was handled above.
	if( !namePlug || !valuePlug )
	{
		throw Exception( "Cannot create counterpart for : " + fullName() + " - NameValuePlug must have name and value." );
	}

	// The requested direction reaches the new plug through this counterpart, because the
	// constructors below read it from the value plug. Flags are passed explicitly, so they come
	// from this plug, and the name and switch start from their defaults rather than current
	// values.
	PlugPtr valueCounterpart = valuePlug->createCounterpart( g_valueName, direction );
	if( const BoolPlug *enabledPlug = this->enabledPlug() )
	{
		return new NameValuePlug( namePlug->defaultValue(), valueCounterpart, enabledPlug->defaultValue(), name, getFlags() );
	}
	return new NameValuePlug( namePlug->defaultValue(), valueCounterpart, name, getFlags() );
}

StringPlug *NameValuePlug::namePlug()
{
	return getChild<StringPlug>( g_nameIndex );
}

const StringPlug *NameValuePlug::namePlug() const
{
	return getChild<StringPlug>( g_nameIndex );
}

BoolPlug *NameValuePlug::enabledPlug()
{
	return getChild<BoolPlug>( g_enabledIndex );
}

// Null for a plug built without a switch, which `CompoundDataPlug` treats as enabled.
const BoolPlug *NameValuePlug::enabledPlug() const
{
	return getChild<BoolPlug>( g_enabledIndex );
}
