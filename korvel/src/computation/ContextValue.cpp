/*
 * Works on context values whose type is known only at run time. A value holds a type id, a pointer
 * and a hash; whatever depends on the type goes through a table of functions found by that id. The
 * table fills itself with the built-in types on first use, and looking up a type it lacks throws.
 */
#include "Korvel/computation/Context.h"

#include "Tavrix/Exception.h"
#include "Tavrix/PathMatcherData.h"

#include "boost/format.hpp"

using namespace Tavrix;
using namespace Korvel;

Context::Value::Value( const InternedString &name, const Data *data )
	: Value( typeFunctions( data->typeId() ).constructFromData( name, data ) )
{
}

bool Context::Value::operator == ( const Value &other ) const
{
	if( m_typeId != other.m_typeId )
	{
		return false;
	}
	// The same address settles it without a lookup. Different addresses may still hold equal
	// values, so the type's own comparison decides then.
	if( m_value == other.m_value )
	{
		return true;
	}
	return typeFunctions( m_typeId ).isEqual( *this, other );
}

DataPtr Context::Value::makeData() const
{
	return typeFunctions( m_typeId ).makeData( *this, nullptr );
}

Context::Value Context::Value::copy( ConstDataPtr &owner ) const
{
	const void *value = nullptr;
	// `makeData` returns the new data and writes the address of the value inside it to `value`, so
	// the result is valid only while `owner` is kept.
	owner = typeFunctions( m_typeId ).makeData( *this, &value );
	// The contents are the same, so the hash is carried over rather than computed again.
	return Value( m_typeId, value, m_hash );
}

// Compares addresses, not contents. `Context::copyFrom` relies on this to share data that a
// variable still points into, and to copy when the variable has since been pointed elsewhere. The
// type is checked first because `valueFromData` belongs to this value's type.
bool Context::Value::references( const Data *data ) const
{
	return data->typeId() == m_typeId && typeFunctions( m_typeId ).valueFromData( data ) == m_value;
}

void Context::Value::validate( const InternedString &name ) const
{
	typeFunctions( m_typeId ).validate( name, *this );
}

Context::Value::TypeMap &Context::Value::typeMap()
{
	// Filled with the built-in types on first use, so that the types are
	// there for every caller, static initialisers of other files included,
	// and so that libraries registering more types replace them rather than
	// being replaced.
	static TypeMap g_typeMap = [] {
		TypeMap typeMap;
		// Room for the 27 types inserted below.
		typeMap.reserve( 27 );
		insertType<FloatData>( typeMap );
		insertType<IntData>( typeMap );
		insertType<BoolData>( typeMap );
		insertType<StringData>( typeMap );
		insertType<InternedStringData>( typeMap );
		insertType<V2iData>( typeMap );
		insertType<V3iData>( typeMap );
		insertType<V2fData>( typeMap );
		insertType<V3fData>( typeMap );
		insertType<Color3fData>( typeMap );
		insertType<Color4fData>( typeMap );
		insertType<Box2iData>( typeMap );
		insertType<UInt64Data>( typeMap );
		insertType<InternedStringVectorData>( typeMap );
		insertType<PathMatcherData>( typeMap );
		insertType<Box2fData>( typeMap );
		insertType<Box3iData>( typeMap );
		insertType<Box3fData>( typeMap );
		insertType<FloatVectorData>( typeMap );
		insertType<IntVectorData>( typeMap );
		insertType<StringVectorData>( typeMap );
		insertType<V2iVectorData>( typeMap );
		insertType<V3iVectorData>( typeMap );
		insertType<V2fVectorData>( typeMap );
		insertType<V3fVectorData>( typeMap );
		insertType<Color3fVectorData>( typeMap );
		insertType<Color4fVectorData>( typeMap );
		return typeMap;
	}();
	return g_typeMap;
}

const Context::Value::TypeFunctions &Context::Value::typeFunctions( TypeId typeId )
{
	const TypeMap &types = typeMap();
	auto it = types.find( typeId );
	// Copying, comparing or converting a value of an unregistered type ends here, which is why
	// `Context::copyFrom` searches the map itself when it is to skip such variables.
	if( it == types.end() )
	{
		throw Exception( std::string( "Context does not support type " ) + RunTimeTyped::typeNameFromTypeId( typeId ) );
	}
	return it->second;
}

void Context::Value::throwInvalidHash( const InternedString &name )
{
	throw Exception( boost::str( boost::format( "Context variable \"%1%\" has an invalid hash" ) % name.string() ) );
}
