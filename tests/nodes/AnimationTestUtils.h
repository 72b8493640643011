#pragma once

#include "Korvel/graph/Node.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/nodes/Animation.h"
#include "Korvel/plugs/NumericPlug.h"

#include <limits>
#include <vector>

namespace AnimationTest
{

using Key = Korvel::Animation::Key;
using KeyPtr = Korvel::Animation::KeyPtr;
using CurvePlug = Korvel::Animation::CurvePlug;
using CurvePlugPtr = Korvel::Animation::CurvePlugPtr;

constexpr Korvel::Animation::Type Step = Korvel::Animation::Step;
constexpr Korvel::Animation::Type Linear = Korvel::Animation::Linear;

/// The time, value and type of a key to make.
struct KeySpec
{
	float time;
	float value;
	Korvel::Animation::Type type;
};

/// A script holding the node "node" with the float plug "f", animated by a
/// curve that `Animation::acquire` made.
struct AnimatedPlug
{
	AnimatedPlug()
		:	script( new Korvel::ScriptNode ), node( new Korvel::Node( "node" ) ),
			plug( new Korvel::FloatPlug( "f", Korvel::Plug::In, 0, std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max(), Korvel::Plug::Default | Korvel::Plug::Dynamic ) )
	{
		script->addChild( node );
		node->addChild( plug );
		curve = Korvel::Animation::acquire( plug.get() );
	}

	/// Adds a new key to the curve.
	Korvel::Animation::KeyPtr addKey( const KeySpec &spec )
	{
		Korvel::Animation::KeyPtr key = new Korvel::Animation::Key( spec.time, spec.value, spec.type );
		curve->addKey( key );
		return key;
	}

	void addKeys( const std::vector<KeySpec> &specs )
	{
		for( const KeySpec &spec : specs )
		{
			addKey( spec );
		}
	}

	Korvel::Animation *animation() { return Tavrix::runTimeCast<Korvel::Animation>( curve->node() ); }

	Korvel::ScriptNodePtr script;
	Korvel::NodePtr node;
	Korvel::FloatPlugPtr plug;
	Korvel::Animation::CurvePlug *curve;
};

} // namespace AnimationTest
