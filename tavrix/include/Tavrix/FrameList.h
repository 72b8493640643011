#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tavrix
{

/// The frames of a file sequence: ascending, each once.
class FrameList
{

	public :

		using Frame = std::int64_t;

		FrameList() = default;
		/// Sorts the frames and drops repeats.
		explicit FrameList( std::vector<Frame> frames );

		const std::vector<Frame> &asList() const { return m_frames; }
		bool empty() const { return m_frames.empty(); }

		/// The frames as text: comma-separated items, each a single frame
		/// ("7"), a run of consecutive frames ("1-100") or a run with a
		/// constant step of more than one, written with that step
		/// ("1-9x2"). Runs are taken greedily from the first frame, and a
		/// stepped run needs at least three frames: 1, 3 is "1,3" and
		/// 1, 2, 3, 5, 7, 9 is "1-3,5-9x2".
		std::string asString() const;

		bool operator == ( const FrameList &other ) const { return m_frames == other.m_frames; }
		bool operator != ( const FrameList &other ) const { return m_frames != other.m_frames; }

	private :

		std::vector<Frame> m_frames;

};

} // namespace Tavrix
