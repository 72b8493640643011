#pragma once

#include "Korvel/computation/ContextAlgo.h"
#include "Korvel/plugs/NumericPlug.h"

#include "Tavrix/InternedString.h"

#include <string>

namespace NodesTest
{

/// An `IntPlug` of a type of its own, for which `g_scopedVariableName` is
/// registered as a variable to remove: nodes that pass such plugs read their
/// controlling plugs without that variable.
class ScopedIntPlug : public Korvel::IntPlug
{

	public :

		explicit ScopedIntPlug( const std::string &name = "ScopedIntPlug", Direction direction = In )
			:	Korvel::IntPlug( name, direction )
		{
		}

		TAVRIX_DECLARE_RUNTIMETYPED( ScopedIntPlug, 195101, "NodesTest::ScopedIntPlug", Korvel::IntPlug )

	public :

		Korvel::PlugPtr createCounterpart( const std::string &name, Direction direction ) const override
		{
			return new ScopedIntPlug( name, direction );
		}

};

inline const Tavrix::InternedString g_scopedVariableName( "nodesTest:scoped" );
inline const Korvel::ContextAlgo::GlobalScope::Registration g_scopedIntPlugRegistration( ScopedIntPlug::staticTypeId(), { g_scopedVariableName } );

} // namespace NodesTest
