#pragma once

#include "Tavrix/RunTimeTyped.h"

namespace TestSupport
{

/// The type ids of the node classes of the tests and benchmarks, from the
/// clients' range. Every class that computes has an id of its own, as a
/// client's must: the library warns of two classes hashing under one id.
/// The ids follow one another, so each is unique across all the programs;
/// add new ones at the end.
enum TestTypeIds : Tavrix::TypeId
{
	PassThroughComputeNodeIntTypeId = 510000,
	PassThroughComputeNodeStringTypeId,
	PassThroughComputeNodeCompoundDataTypeId,
	PassThroughComputeNodeIntToIntVectorTypeId,

	// Tests
	AddNodeTypeId,
	FunctionNodeTypeId,
	BaseHashNodeTypeId,
	ConcurrentFrameNodeTypeId,
	StressNodeTypeId,
	ParallelSumNodeTypeId,
	StringNodeTypeId,
	CompoundDataNodeTypeId,
	RangeNodeTypeId,
	SwitchFrameNodeTypeId,
	EditScopeProcessorTypeId,
	AddingNodeTypeId,
	ParallelAddingNodeTypeId,
	AddsOneWithIdTypeId,
	AddsTwoWithIdTypeId,

	// Benchmarks
	IncrementNodeTypeId,
	BenchFrameNodeTypeId,
	BenchAddNodeTypeId,
	HeavyNodeTypeId,
	IndexNodeTypeId,
	LoopPassThroughTypeId,
	UncachedFrameNodeTypeId
};

} // namespace TestSupport
