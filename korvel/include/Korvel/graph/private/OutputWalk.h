#pragma once

#include "Korvel/graph/Plug.h"

#include "boost/intrusive_ptr.hpp"

#include <type_traits>
#include <vector>

namespace Korvel
{

namespace Detail
{

/// Calls `visit` for every plug connected downstream of `root` through
/// outputs alone (not through `affects()`), depth first: each of a plug's
/// outputs in turn, with everything below it before the next. Outputs that
/// are not a `PlugType` are passed over, and so is what lies below them;
/// `root` itself is not visited. The walk keeps its own stack, so that long
/// chains of connections cannot exhaust the thread's, and holds references to
/// the plugs it is yet to visit, since `visit` may change connections and
/// release plugs: a plug's outputs are read once `visit` has returned for it.
/// A `visit` that returns a bool may return false to pass over what lies
/// below the plug.
template<typename PlugType, typename Visit>
void walkOutputs( const Plug *root, Visit &&visit )
{
	struct Level
	{
		std::vector<boost::intrusive_ptr<PlugType>> plugs;
		size_t next;
	};

	const auto outputsOf = [] ( const Plug *plug ) {
		const Plug::OutputContainer &outputs = plug->outputs();
		if constexpr( std::is_same<PlugType, Plug>::value )
		{
			return Level{ std::vector<PlugPtr>( outputs.begin(), outputs.end() ), 0 };
		}
		else
		{
			Level level{ {}, 0 };
			for( Plug *output : outputs )
			{
				if( output->isInstanceOf( PlugType::staticTypeId() ) )
				{
					level.plugs.push_back( static_cast<PlugType *>( output ) );
				}
			}
			return level;
		}
	};

	if( root->outputs().empty() )
	{
		return;
	}

	std::vector<Level> stack;
	stack.push_back( outputsOf( root ) );
	while( !stack.empty() )
	{
		Level &level = stack.back();
		if( level.next == level.plugs.size() )
		{
			stack.pop_back();
			continue;
		}
		PlugType *plug = level.plugs[level.next++].get();
		if constexpr( std::is_same<decltype( visit( plug ) ), bool>::value )
		{
			if( !visit( plug ) )
			{
				continue;
			}
		}
		else
		{
			visit( plug );
		}
		if( !plug->outputs().empty() )
		{
			stack.push_back( outputsOf( plug ) );
		}
	}
}

} // namespace Detail

} // namespace Korvel
