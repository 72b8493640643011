#pragma once

#include "Korvel/paths/PathFilter.h"

namespace Korvel
{

/// Chooses which kinds of file-system entry a listing with sequences keeps:
/// plain files, the numbered files that make up sequences, the sequence
/// paths that stand for them, or any mix. Directories are always kept, and
/// so is every path that is not a `FileSystemPath`.
///
/// An entry whose status cannot be read (a looping link) is neither a
/// directory nor a regular file: it is removed unless it is a numbered file
/// and those are kept, and the rest of the listing is filtered as usual.
class FileSequencePathFilter : public PathFilter
{

	public :

		/// A bit mask of the kinds to keep.
		enum Keep
		{
			/// Regular files whose names carry no frame number.
			PlainFiles = 1,
			/// Files whose names carry a frame number.
			NumberedFiles = 2,
			/// Paths that name a whole sequence.
			SequencePaths = 4,
			Everything = PlainFiles | NumberedFiles | SequencePaths
		};

		explicit FileSequencePathFilter( Keep mode = Everything, Tavrix::CompoundDataPtr userData = nullptr );
		~FileSequencePathFilter() override;

		KORVEL_DECLARE_RUNTIMETYPED( FileSequencePathFilter, PathFilter )

	public :

		Keep getMode() const;
		/// Emits `changedSignal()` when the mode changes.
		void setMode( Keep mode );

	protected :

		void doFilter( std::vector<boost::intrusive_ptr<Path>> &paths ) const override;

	private :

		bool remove( const Path *path ) const;

		Keep m_mode;

};

TAVRIX_DECLARE_PTR( FileSequencePathFilter )

} // namespace Korvel
