/*
 * Implements a plug holding text whose substitutions are resolved when it is read, not when it is
 * set. setValue stores the text as given, getValue expands it for input plugs during a process,
 * and hash follows the expanded text so that it varies with the context when the result does.
 */
#include "Korvel/plugs/StringPlug.h"

#include "Korvel/computation/Context.h"
#include "Korvel/computation/Process.h"

#include "Tavrix/Exception.h"

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( StringPlug );

StringPlug::StringPlug( const std::string &name, Direction direction, const std::string &defaultValue, unsigned flags, unsigned substitutions )
	:	ValuePlug( name, direction, new StringData( defaultValue ), flags ),
		m_substitutions( substitutions )
{
}

StringPlug::~StringPlug()
{
}

bool StringPlug::acceptsInput( const Plug *input ) const
{
	if( !ValuePlug::acceptsInput( input ) )
	{
		return false;
	}
	return !input || input->isInstanceOf( StringPlugTypeId );
}

PlugPtr StringPlug::createCounterpart( const std::string &name, Direction direction ) const
{
	return new StringPlug( name, direction, defaultValue(), getFlags(), m_substitutions );
}

const std::string &StringPlug::defaultValue() const
{
	return static_cast<const StringData *>( defaultObjectValue() )->readable();
}

void StringPlug::setValue( const std::string &value )
{
	setObjectValue( new StringData( value ) );
}

std::string StringPlug::getValue( const MurmurHash *precomputedHash ) const
{
	// This pointer keeps the data alive while text refers into it; the caller gets a copy.
	ConstStringDataPtr value = getObjectValue<StringData>( precomputedHash );
	const std::string &text = value->readable();
	// The cheap tests first, so that plain texts never build a substitution
	// provider.
	if( m_substitutions && direction() == In && Process::current() && StringAlgo::hasSubstitutions( text ) )
	{
		return Context::current()->substitute( text, m_substitutions );
	}
	return text;
}

void StringPlug::setFrom( const ValuePlug *other )
{
	if( !other || !other->isInstanceOf( StringPlugTypeId ) )
	{
		throw Exception( "Unsupported plug type" );
	}
	// The other plug's getValue may already have expanded its text, in which case the expanded
	// form is stored here.
	setValue( static_cast<const StringPlug *>( other )->getValue() );
}

MurmurHash StringPlug::hash() const
{
	if( !m_substitutions || direction() != In )
	{
		return ValuePlug::hash();
	}

	ConstStringDataPtr value = getObjectValue<StringData>();
	const std::string &text = value->readable();
	if( StringAlgo::hasSubstitutions( text ) )
	{
		// Hashing the raw text would give the same hash in two contexts that expand it
		// differently.
		MurmurHash result;
		result.append( Context::current()->substitute( text, m_substitutions ) );
		return result;
	}
	return value->hash();
}
