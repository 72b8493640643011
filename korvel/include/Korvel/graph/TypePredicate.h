#pragma once

#include "Korvel/graph/GraphComponent.h"

#include <type_traits>

namespace Korvel
{

/// Selects the children that are instances of T, for the child iterators.
template<typename T>
struct TypePredicate
{

	using ChildType = T;

	bool operator()( const GraphComponentPtr &child ) const
	{
		return child->isInstanceOf( T::staticTypeId() );
	}

};

namespace Detail
{

// The type a predicate yields: its `ChildType` when it names one.
template<typename Predicate, typename = void>
struct PredicateChildType
{
	using Type = GraphComponent;
};

template<typename Predicate>
struct PredicateChildType<Predicate, std::void_t<typename Predicate::ChildType>>
{
	using Type = typename Predicate::ChildType;
};

} // namespace Detail

} // namespace Korvel
