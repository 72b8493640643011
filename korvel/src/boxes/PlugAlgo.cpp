/*
 * Converts between plugs and data objects, and swaps one plug for another under the same parent
 * while carrying its values and connections across. Each conversion switches on a runtime type id
 * and hands the work to small templates, whose unchecked casts depend on the switch having picked
 * the matching type. A replacement runs in two phases: a walk over the old and new plug trees
 * copies values and records connections while the old plug is still in place, then the swap is
 * made and the recorded connections are restored.
 */
#include "Korvel/boxes/PlugAlgo.h"

#include "Korvel/graph/DirtyPropagationScope.h"
#include "Korvel/graph/private/ArgumentCheck.h"
#include "Korvel/plugs/BoxPlug.h"
#include "Korvel/plugs/CompoundNumericPlug.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/SplinePlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TransformPlug.h"
#include "Korvel/plugs/TypedObjectPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"
#include "Tavrix/SplineData.h"
#include "Tavrix/StringAlgo.h"
#include "Tavrix/VectorTypedData.h"

#include "boost/algorithm/string/join.hpp"
#include "boost/format.hpp"

#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

using namespace Korvel;
using namespace Tavrix;

//////////////////////////////////////////////////////////////////////////
// Conversion between plugs and data
//////////////////////////////////////////////////////////////////////////

namespace
{

// The cast is not checked, so `value` has to be of the `DataType` of `PlugType`; the switch in
// `createPlugFromData` sees to that. The same holds for the other helpers here that take a `Data`
// pointer.
template<typename PlugType>
ValuePlugPtr numericPlug( const std::string &name, Plug::Direction direction, unsigned flags, const Data *value )
{
	using T = typename PlugType::ValueType;
	// The data holds no limits, so the plug gets the widest range. `lowest()` is needed instead of
	// `min()`, which for floats is the smallest positive normal number and would shut out zero and
	// everything negative.
	return new PlugType(
		name, direction, static_cast<const typename PlugType::DataType *>( value )->readable(),
		std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max(), flags
	);
}

// Without limits, with the interpretation of the data for vectors and none
// for colours.
template<typename PlugType, typename DataType>
ValuePlugPtr compoundNumericPlug( const std::string &name, Plug::Direction direction, unsigned flags, const Data *value )
{
	using T = typename PlugType::ValueType;
	using ComponentType = typename PlugType::ComponentType;
	const DataType *data = static_cast<const DataType *>( value );
	GeometricData::Interpretation interpretation = GeometricData::None;
	// Decided at compile time, so the call below is compiled only for geometric data. Any other
	// data type, such as a colour's, keeps `None`.
	if constexpr( std::is_same_v<DataType, GeometricTypedData<T>> )
	{
		interpretation = data->getInterpretation();
	}
	// The limits are taken from the component type, since `std::numeric_limits` describes
	// arithmetic types and not vectors. For a `V2iPlug` they start from the lowest and highest
	// `int`.
	return new PlugType(
		name, direction, data->readable(),
		T( std::numeric_limits<ComponentType>::lowest() ), T( std::numeric_limits<ComponentType>::max() ),
		flags, interpretation
	);
}

template<typename PlugType>
ValuePlugPtr typedPlug( const std::string &name, Plug::Direction direction, unsigned flags, const Data *value )
{
	return new PlugType( name, direction, static_cast<const TypedData<typename PlugType::ValueType> *>( value )->readable(), flags );
}

// The plug copies its default, so the caller's data stays the caller's.
template<typename PlugType>
ValuePlugPtr typedObjectPlug( const std::string &name, Plug::Direction direction, unsigned flags, const Data *value )
{
	using ConstValuePtr = typename PlugType::ConstValuePtr;
	return new PlugType( name, direction, ConstValuePtr( static_cast<const typename PlugType::ValueType *>( value ) ), flags );
}

template<typename PlugType>
DataPtr vectorData( const ValuePlug *plug )
{
	const PlugType *typedPlug = static_cast<const PlugType *>( plug );
	// Value and interpretation travel together, so that data taken from a vector plug can be
	// turned into a plug again by `createPlugFromData` without losing the interpretation.
	return new GeometricTypedData<typename PlugType::ValueType>( typedPlug->getValue(), typedPlug->interpretation() );
}

// Everything but the vectors, which carry an interpretation.
template<typename PlugType>
DataPtr valueData( const ValuePlug *plug )
{
	return new TypedData<typename PlugType::ValueType>( static_cast<const PlugType *>( plug )->getValue() );
}

// The evaluable spline that the plug's definition makes.
template<typename PlugType>
DataPtr splineData( const ValuePlug *plug )
{
	using SplineType = decltype( std::declval<typename PlugType::ValueType>().spline() );
	return new TypedData<SplineType>( static_cast<const PlugType *>( plug )->getValue().spline() );
}

// A copy, so that the caller may change what it gets without touching the
// plug's value, which the core library shares until then.
template<typename PlugType>
DataPtr copiedData( const ValuePlug *plug )
{
	return static_cast<const PlugType *>( plug )->getValue()->copy();
}

} // namespace

// Picks the plug class from the exact type id of the data. Since base classes are not tried, a
// type derived from a listed one ends in the default case unless it is listed itself. Each case
// has to name a plug whose data type matches its id, because the helpers cast without checking.
// The new plug has no parent yet; the returned pointer is what keeps it alive.
ValuePlugPtr PlugAlgo::createPlugFromData( const std::string &name, Plug::Direction direction, unsigned flags, const Data *value )
{
	if( !value )
	{
		throw InvalidArgumentException( boost::str( boost::format( "Data for \"%s\" is null" ) % name ) );
	}

	switch( value->typeId() )
	{
		case FloatDataTypeId :
			return numericPlug<FloatPlug>( name, direction, flags, value );
		case IntDataTypeId :
			return numericPlug<IntPlug>( name, direction, flags, value );
		case StringDataTypeId :
			return new StringPlug( name, direction, static_cast<const StringData *>( value )->readable(), flags, StringAlgo::AllSubstitutions );
		case BoolDataTypeId :
			return typedPlug<BoolPlug>( name, direction, flags, value );
		// Vectors and colours name their data class as well, which is how `compoundNumericPlug`
		// tells whether there is an interpretation to carry over.
		case V2fDataTypeId :
			return compoundNumericPlug<V2fPlug, V2fData>( name, direction, flags, value );
		case V3fDataTypeId :
			return compoundNumericPlug<V3fPlug, V3fData>( name, direction, flags, value );
		case V2iDataTypeId :
			return compoundNumericPlug<V2iPlug, V2iData>( name, direction, flags, value );
		case V3iDataTypeId :
			return compoundNumericPlug<V3iPlug, V3iData>( name, direction, flags, value );
		case Color3fDataTypeId :
			return compoundNumericPlug<Color3fPlug, Color3fData>( name, direction, flags, value );
		case Color4fDataTypeId :
			return compoundNumericPlug<Color4fPlug, Color4fData>( name, direction, flags, value );
		case Box2iDataTypeId :
			return typedPlug<Box2iPlug>( name, direction, flags, value );
		case Box3iDataTypeId :
			return typedPlug<Box3iPlug>( name, direction, flags, value );
		case Box2fDataTypeId :
			return typedPlug<Box2fPlug>( name, direction, flags, value );
		case Box3fDataTypeId :
			return typedPlug<Box3fPlug>( name, direction, flags, value );
		case M44fDataTypeId :
			return typedPlug<M44fPlug>( name, direction, flags, value );
		case FloatVectorDataTypeId :
			return typedObjectPlug<FloatVectorDataPlug>( name, direction, flags, value );
		case IntVectorDataTypeId :
			return typedObjectPlug<IntVectorDataPlug>( name, direction, flags, value );
		case StringVectorDataTypeId :
			return typedObjectPlug<StringVectorDataPlug>( name, direction, flags, value );
		case InternedStringVectorDataTypeId :
			return typedObjectPlug<InternedStringVectorDataPlug>( name, direction, flags, value );
		case BoolVectorDataTypeId :
			return typedObjectPlug<BoolVectorDataPlug>( name, direction, flags, value );
		case Color3fVectorDataTypeId :
			return typedObjectPlug<Color3fVectorDataPlug>( name, direction, flags, value );
		case V3fVectorDataTypeId :
			return typedObjectPlug<V3fVectorDataPlug>( name, direction, flags, value );
		case V2iVectorDataTypeId :
			return typedObjectPlug<V2iVectorDataPlug>( name, direction, flags, value );
		case M44fVectorDataTypeId :
			return typedObjectPlug<M44fVectorDataPlug>( name, direction, flags, value );
		case M33fVectorDataTypeId :
			return typedObjectPlug<M33fVectorDataPlug>( name, direction, flags, value );
		default :
			throw Exception( boost::str(
				boost::format( "Data for \"%s\" has unsupported value data type \"%s\"" ) % name % value->typeName()
			) );
	}
}

// The counterpart of `createPlugFromData`: picks the data class from the plug's exact type id and
// fills it with the plug's current value. Whatever is returned is a new object, so changing it
// leaves the plug as it was. A plug class that is not listed, such as a plain container, ends in
// the exception at the bottom.
DataPtr PlugAlgo::extractDataFromPlug( const ValuePlug *plug )
{
	Detail::throwIfNull( plug, "PlugAlgo::extractDataFromPlug", "plug" );
	switch( plug->typeId() )
	{
		case FloatPlugTypeId :
			return valueData<FloatPlug>( plug );
		case IntPlugTypeId :
			return valueData<IntPlug>( plug );
		case StringPlugTypeId :
			return new StringData( static_cast<const StringPlug *>( plug )->getValue() );
		case BoolPlugTypeId :
			return valueData<BoolPlug>( plug );
		case V2fPlugTypeId :
			return vectorData<V2fPlug>( plug );
		case V3fPlugTypeId :
			return vectorData<V3fPlug>( plug );
		case V2iPlugTypeId :
			return vectorData<V2iPlug>( plug );
		case V3iPlugTypeId :
			return vectorData<V3iPlug>( plug );
		case Color3fPlugTypeId :
			return valueData<Color3fPlug>( plug );
		case Color4fPlugTypeId :
			return valueData<Color4fPlug>( plug );
		case Box2iPlugTypeId :
			return valueData<Box2iPlug>( plug );
		case Box3iPlugTypeId :
			return valueData<Box3iPlug>( plug );
		case Box2fPlugTypeId :
			return valueData<Box2fPlug>( plug );
		case Box3fPlugTypeId :
			return valueData<Box3fPlug>( plug );
		case M33fPlugTypeId :
			return valueData<M33fPlug>( plug );
		case M44fPlugTypeId :
			return valueData<M44fPlug>( plug );
		case TransformPlugTypeId :
			// The transform's parts are collapsed into one matrix. The way back is not
			// symmetrical: `createPlugFromData` turns such data into an `M44fPlug`, not a
			// `TransformPlug`.
			return new M44fData( static_cast<const TransformPlug *>( plug )->matrix() );
		case SplineffPlugTypeId :
			return splineData<SplineffPlug>( plug );
		case SplinefColor3fPlugTypeId :
			return splineData<SplinefColor3fPlug>( plug );
		case IntVectorDataPlugTypeId :
			return copiedData<IntVectorDataPlug>( plug );
		case FloatVectorDataPlugTypeId :
			return copiedData<FloatVectorDataPlug>( plug );
		case StringVectorDataPlugTypeId :
			return copiedData<StringVectorDataPlug>( plug );
		case V3fVectorDataPlugTypeId :
			return copiedData<V3fVectorDataPlug>( plug );
		case BoolVectorDataPlugTypeId :
			return copiedData<BoolVectorDataPlug>( plug );
		case InternedStringVectorDataPlugTypeId :
			return copiedData<InternedStringVectorDataPlug>( plug );
		case Color3fVectorDataPlugTypeId :
			return copiedData<Color3fVectorDataPlug>( plug );
		case M44fVectorDataPlugTypeId :
			return copiedData<M44fVectorDataPlug>( plug );
		case V2iVectorDataPlugTypeId :
			return copiedData<V2iVectorDataPlug>( plug );
		case M33fVectorDataPlugTypeId :
			return copiedData<M33fVectorDataPlug>( plug );
		default :
			throw Exception( boost::str(
				boost::format( "Plug \"%s\" has unsupported type \"%s\"" ) % plug->getName().string() % plug->typeName()
			) );
	}
}

//////////////////////////////////////////////////////////////////////////
// Replacing plugs
//////////////////////////////////////////////////////////////////////////

namespace
{

// What a new plug is to be connected to once it has taken the old one's
// place. The old plug is removed before the connections are remade, which
// disconnects it, so its input and outputs are held here meanwhile.
struct Connections
{
	// Kept alive by its parent.
	Plug *plug;
	// Only for leaves: a compound's input follows from its children's.
	PlugPtr input;
	std::vector<PlugPtr> outputs;
};

// Appends the records of `newPlug`'s children before its own, and copies
// the values of unconnected leaf inputs, all before the swap.
void replacePlugWalk( Plug *existingPlug, Plug *newPlug, std::vector<Connections> &connections )
{
	// The outputs are copied into owning pointers now, because the swap disconnects the old plug
	// and so changes the list they are read from.
	Connections record{ newPlug, nullptr, std::vector<PlugPtr>( existingPlug->outputs().begin(), existingPlug->outputs().end() ) };
	// The new plug decides what counts as a leaf. If it has no children but the old one does, the
	// old compound's own input is still carried over.
	if( newPlug->children().empty() )
	{
		record.input = existingPlug->getInput();
		// A connected plug gets its value from its input, so there is nothing to copy; output
		// plugs are left out as well.
		if( !record.input && newPlug->direction() == Plug::In )
		{
			ValuePlug *newValuePlug = runTimeCast<ValuePlug>( newPlug );
			const ValuePlug *existingValuePlug = runTimeCast<const ValuePlug>( existingPlug );
			if( newValuePlug && existingValuePlug )
			{
				newValuePlug->setFrom( existingValuePlug );
			}
		}
	}
	else
	{
		for( PlugIterator it( newPlug ); !it.done(); ++it )
		{
			// Children are paired by name. With old children `x`, `y` and new ones `x`, `z`, only
			// `x` is walked: `z` keeps the value it came with, and the connections of `y` are not
			// recorded and so go with the old plug.
			if( Plug *existingChild = existingPlug->getChild<Plug>( it->getName() ) )
			{
				replacePlugWalk( existingChild, it.get(), connections );
			}
		}
	}
	connections.push_back( std::move( record ) );
}

// Connects `source` to `destination`, adding a description of the failure
// to `failures` instead of throwing, so that one refusal does not keep the
// other connections from being made.
void reconnect( Plug *destination, Plug *source, std::vector<std::string> &failures )
{
	std::string reason;
	try
	{
		destination->setInput( source );
		return;
	}
	catch( const std::exception &e )
	{
		reason = e.what();
	}
	catch( ... )
	{
		reason = "Unknown error";
	}
	failures.push_back( boost::str( boost::format( "\"%s\" to \"%s\" (%s)" ) % source->fullName() % destination->fullName() % reason ) );
}

} // namespace

// Puts `plug` under `parent` in place of the child plug of the same name, or simply adds it when
// there is none. A null argument or a refusal by `parent` throws with the old plug still in place.
// A connection that cannot be remade throws at the very end, when the new plug is already in and
// the other connections have been tried, so a caller that catches the exception must not assume
// that nothing changed.
void PlugAlgo::replacePlug( GraphComponent *parent, PlugPtr plug )
{
	if( !parent )
	{
		throw InvalidArgumentException( "Cannot replace a plug without a parent" );
	}
	if( !plug )
	{
		throw InvalidArgumentException( "Cannot replace a plug with a null plug" );
	}

	const InternedString name = plug->getName();
	Plug *existingPlug = parent->getChild<Plug>( name );
	if( !existingPlug )
	{
		parent->addChild( plug );
		return;
	}
	// Replacing a plug with itself would take it out and disconnect it for nothing.
	if( existingPlug == plug )
	{
		return;
	}

	std::vector<Connections> connections;
	// Has to run before `setChild`, while the old plug still has its inputs and outputs to read.
	replacePlugWalk( existingPlug, plug.get(), connections );

	// Dirtiness is announced once everything is reconnected, so that nobody
	// sees the graph half swapped.
	DirtyPropagationScope dirtyPropagationScope;

	// Throws before removing the old plug when `parent` refuses the new one.
	parent->setChild( name, plug );

	std::vector<std::string> failures;
	for( const Connections &record : connections )
	{
		// For a leaf that had input `i` and output `o`, this connects `i` to the new plug first
		// and the new plug to `o` after it. A compound's record has no input and goes straight to
		// its outputs.
		if( record.input )
		{
			reconnect( record.plug, record.input.get(), failures );
		}
		for( const PlugPtr &output : record.outputs )
		{
			reconnect( output.get(), record.plug, failures );
		}
	}

	if( !failures.empty() )
	{
		throw Exception( boost::str(
			boost::format( "Plug \"%s\" was replaced, but some of its connections could not be restored: %s" ) %
				plug->fullName() % boost::algorithm::join( failures, "; " )
		) );
	}
}
