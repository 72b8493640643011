#include "Tavrix/FrameList.h"

#include <algorithm>

using namespace Tavrix;

namespace
{

std::uint64_t difference( FrameList::Frame lower, FrameList::Frame upper )
{
	return static_cast<std::uint64_t>( upper ) - static_cast<std::uint64_t>( lower );
}

} // namespace

FrameList::FrameList( std::vector<Frame> frames )
	:	m_frames( std::move( frames ) )
{
	std::sort( m_frames.begin(), m_frames.end() );
	m_frames.erase( std::unique( m_frames.begin(), m_frames.end() ), m_frames.end() );
}

std::string FrameList::asString() const
{
	std::string result;
	const size_t size = m_frames.size();
	size_t begin = 0;
	while( begin < size )
	{
		if( !result.empty() )
		{
			result += ',';
		}

		// The longest run of equal steps from `begin`. Frames are distinct
		// and ascending, so every step is positive, and taken unsigned it
		// cannot overflow however far apart the frames are.
		size_t end = begin + 1;
		if( end < size )
		{
			const std::uint64_t step = difference( m_frames[begin], m_frames[end] );
			while( end + 1 < size && difference( m_frames[end], m_frames[end + 1] ) == step )
			{
				++end;
			}
			const size_t count = end - begin + 1;
			if( count >= 3 || ( count == 2 && step == 1 ) )
			{
				result += std::to_string( m_frames[begin] ) + '-' + std::to_string( m_frames[end] );
				if( step != 1 )
				{
					result += 'x' + std::to_string( step );
				}
				begin = end + 1;
				continue;
			}
		}

		result += std::to_string( m_frames[begin] );
		++begin;
	}
	return result;
}
