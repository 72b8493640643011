#pragma once

#include "Tavrix/FrameList.h"
#include "Tavrix/RefCounted.h"

#include "boost/regex_fwd.hpp"

#include <string>
#include <vector>

namespace Tavrix
{

/// Numbered files that belong together: "render.####.exr" with the frames
/// 1-100 stands for render.0001.exr to render.0100.exr. The file name holds
/// one run of '#' in its last component (after any directories), standing
/// for the frame number written with at least as many digits as there are
/// '#', padded with leading zeros. A single '#' asks for no padding.
class FileSequence : public RefCounted
{

	public :

		using Frame = FrameList::Frame;

		/// Throws `InvalidArgumentException` unless `fileName` matches
		/// `fileNameValidator()`.
		FileSequence( const std::string &fileName, const FrameList &frameList );
		~FileSequence() override;

		/// The name with its run of '#', as given.
		const std::string &getFileName() const;
		const FrameList &getFrameList() const;
		/// The number of '#' in the name.
		size_t getPadding() const;

		/// The file name of one frame (which need not be in the list).
		std::string fileNameForFrame( Frame frame ) const;
		/// The file names of the frames of the list, in its order.
		std::vector<std::string> fileNames() const;

		/// Matches a whole text that names a sequence: anything up to a
		/// last "/", then a last component holding exactly one run of '#'.
		static const boost::regex &fileNameValidator();

	private :

		std::string m_fileName;
		FrameList m_frameList;
		// The text before and after the run of '#'.
		std::string m_prefix;
		std::string m_suffix;
		size_t m_padding;

};

TAVRIX_DECLARE_PTR( FileSequence )

} // namespace Tavrix
