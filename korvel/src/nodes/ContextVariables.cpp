/*
 * Adds variables to the context in which the input is evaluated. The "variables" members and the
 * "extraVariables" entries are first merged into the "__combinedVariables" output, and
 * processContext then sets each merged entry through a setter chosen by its data type. The merged
 * data is handed back as storage, because the scope refers to the values instead of owning them.
 * One type list feeds both the setters and the registration with the context, so the two cannot
 * drift apart.
 */
#include "Korvel/nodes/ContextVariables.h"

#include "Korvel/plugs/CompoundDataPlug.h"
#include "Korvel/plugs/NameValuePlug.h"

#include "Tavrix/CompoundData.h"
#include "Tavrix/DateTimeData.h"
#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"
#include "Tavrix/SplineData.h"
#include "Tavrix/TransformationMatrixData.h"
#include "Tavrix/VectorTypedData.h"

#include "boost/container/flat_map.hpp"
#include "boost/format.hpp"

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( ContextVariables );

namespace
{

// Carries types in its template arguments and holds nothing, so that the functions below can
// deduce the list from an empty object.
template<typename... DataTypes>
struct TypeList
{
};

/// The typed data whose values the node can put into a context.
using VariableTypes = TypeList<
	FloatVectorData, DoubleVectorData, IntVectorData, UIntVectorData, CharVectorData, UCharVectorData,
	V2fVectorData, V2dVectorData, V3fVectorData, V3dVectorData, Box3fVectorData, Box3dVectorData,
	M33fVectorData, M33dVectorData, M44fVectorData, M44dVectorData, QuatfVectorData, QuatdVectorData,
	StringVectorData, FloatData, DoubleData, IntData, UIntData, CharData, UCharData, StringData,
	V2fData, V3fData, V2dData, V3dData, Box2fData, Box3fData, Box2dData, Box3dData, M44fData, M44dData,
	QuatfData, QuatdData, Color3fData, Color4fData, Color3fVectorData, Color4fVectorData, M33fData, M33dData,
	BoolData, Box2iData, HalfVectorData, V2iData, V3iData, TransformationMatrixfData, TransformationMatrixdData,
	BoolVectorData, V2iVectorData, V3iVectorData, HalfData, ShortData, UShortData, ShortVectorData,
	UShortVectorData, Int64Data, UInt64Data, Int64VectorData, UInt64VectorData, SplineffData, SplineddData,
	SplinefColor3fData, SplinefColor4fData, DateTimeData, InternedStringVectorData, InternedStringData
>;

using Setter = void (*)( Context::EditableScope &scope, const InternedString &name, const Data *data );

// The cast is unchecked: it holds because processContext picks the setter by the data's own type
// id. The scope gets a pointer into the data, which must therefore outlive it.
template<typename DataType>
void setVariable( Context::EditableScope &scope, const InternedString &name, const Data *data )
{
	scope.set( name, &static_cast<const DataType *>( data )->readable() );
}

using Setters = boost::container::flat_map<TypeId, Setter>;

// Expands to one pair of type id and setter for each type in the list.
template<typename... DataTypes>
Setters makeSetters( TypeList<DataTypes...> )
{
	return Setters { { DataTypes::staticTypeId(), &setVariable<DataTypes> }... };
}

// Built on the first call; C++ guarantees that this happens once even if several threads arrive
// together.
const Setters &setters()
{
	static const Setters g_setters = makeSetters( VariableTypes() );
	return g_setters;
}

/// Whatever the node puts into a context must be readable wherever the
/// library reads variables as data, and survive the owning copies made of
/// contexts (`inPlugContext`, error reports): so each of its types is made
/// known to the contexts' registry while the library loads, unless it is
/// known already.
template<typename... DataTypes>
bool registerVariableTypes( TypeList<DataTypes...> )
{
	const Context::Value::TypeMap &registered = Context::Value::typeMap();
	( ( registered.count( DataTypes::staticTypeId() ) ? void() : Context::Value::registerType<DataTypes>() ), ... );
	return true;
}

// The value is of no interest: initialising it is what runs the registration.
const bool g_typesRegistered = registerVariableTypes( VariableTypes() );

} // namespace

size_t ContextVariables::g_firstPlugIndex = 0;

ContextVariables::ContextVariables( const std::string &name )
	:	ContextProcessor( name )
{
	// This index is separate from the one of the same name in ContextProcessor, whose constructor
	// has already added its own plug.
	storeIndexOfNextChild( g_firstPlugIndex );
	addChild( new CompoundDataPlug( "variables" ) );
	addChild( new AtomicCompoundDataPlug( "extraVariables", Plug::In, new CompoundData ) );
	// An output, so the merge is computed and hashed like other values of the node instead of
	// being repeated by processContext.
	addChild( new AtomicCompoundDataPlug( "__combinedVariables", Plug::Out, new CompoundData ) );
}

ContextVariables::~ContextVariables()
{
}

CompoundDataPlug *ContextVariables::variablesPlug()
{
	return getChild<CompoundDataPlug>( g_firstPlugIndex );
}

const CompoundDataPlug *ContextVariables::variablesPlug() const
{
	return getChild<CompoundDataPlug>( g_firstPlugIndex );
}

AtomicCompoundDataPlug *ContextVariables::extraVariablesPlug()
{
	return getChild<AtomicCompoundDataPlug>( g_firstPlugIndex + 1 );
}

const AtomicCompoundDataPlug *ContextVariables::extraVariablesPlug() const
{
	return getChild<AtomicCompoundDataPlug>( g_firstPlugIndex + 1 );
}

AtomicCompoundDataPlug *ContextVariables::combinedVariablesPlug()
{
	return getChild<AtomicCompoundDataPlug>( g_firstPlugIndex + 2 );
}

const AtomicCompoundDataPlug *ContextVariables::combinedVariablesPlug() const
{
	return getChild<AtomicCompoundDataPlug>( g_firstPlugIndex + 2 );
}

void ContextVariables::affects( const Plug *input, AffectedPlugsContainer &outputs ) const
{
	ContextProcessor::affects( input, outputs );

	// The first link of a chain: these inputs dirty the combined plug, which affectsContext in
	// turn reports as changing the context, and so the leaves of "out" follow.
	if( variablesPlug()->isAncestorOf( input ) || input == extraVariablesPlug() )
	{
		outputs.push_back( combinedVariablesPlug() );
	}
}

void ContextVariables::hash( const ValuePlug *output, const Context *context, MurmurHash &h ) const
{
	ContextProcessor::hash( output, context, h );

	// The base class finds no input matching this plug and adds just the generic hash, so the two
	// sources of the merge are added here.
	if( output == combinedVariablesPlug() )
	{
		variablesPlug()->hash( h );
		extraVariablesPlug()->hash( h );
	}
}

void ContextVariables::compute( ValuePlug *output, const Context *context ) const
{
	if( output != combinedVariablesPlug() )
	{
		ContextProcessor::compute( output, context );
		return;
	}

	// The entries of "extraVariables" come first, and inserting never
	// replaces: they win over the members, and earlier members over later.
	ConstCompoundDataPtr extra = extraVariablesPlug()->getValue();
	// Copies the map, so inserting below leaves the value of "extraVariables" untouched.
	CompoundDataPtr result = new CompoundData( extra->readable() );
	CompoundDataMap &combined = result->writable();
	const CompoundDataPlug *variables = variablesPlug();
	std::string name;
	for( const GraphComponentPtr &child : variables->children() )
	{
		if( !child->isInstanceOf( NameValuePlugTypeId ) )
		{
			continue;
		}
		// Members that yield no data are left out of the merge.
		if( DataPtr data = variables->memberDataAndName( static_cast<const NameValuePlug *>( child.get() ), name ) )
		{
			// With a = 1 in "extraVariables" and members a = 2, b = 3 and b = 4, the result is a =
			// 1 and b = 3.
			combined.insert( { InternedString( name ), data } );
		}
	}
	static_cast<AtomicCompoundDataPlug *>( output )->setValue( result );
}

// Naming the combined plug is enough, since processContext reads no other; the plugs behind it
// arrive through affects.
bool ContextVariables::affectsContext( const Plug *input ) const
{
	return input == combinedVariablesPlug();
}

void ContextVariables::processContext( Context::EditableScope &context, boost::intrusive_ptr<const RefCounted> &storage ) const
{
	ConstCompoundDataPtr combined = combinedVariablesPlug()->getValue();
	// Kept first, so that the values lent to the scope outlive it even when
	// an entry further on fails.
	storage = combined;

	const Setters &typeSetters = setters();
	for( const auto &[name, data] : combined->readable() )
	{
		auto it = typeSetters.find( data->typeId() );
		// A type outside VariableTypes has no setter, so evaluation stops with an error that names
		// the type instead of leaving the variable out.
		if( it == typeSetters.end() )
		{
			throw InvalidArgumentException( boost::str( boost::format( "Data has unknown type '%1%' / '%2%' " ) % data->typeId() % data->typeName() ) );
		}
		it->second( context, name, data.get() );
	}
}
