#pragma once

#include "Korvel/paths/CompoundPathFilter.h"
#include "Korvel/paths/Path.h"

#include "Tavrix/FileSequence.h"

namespace Korvel
{

/// A path over the local file system: its text is a file-system path, its
/// children are the entries of a directory, and its properties are the
/// owner, group, modification time and size of the entry.
///
/// With sequences included, the numbered files of a directory are also
/// gathered into file sequences, each listed as one more child whose name
/// holds a run of '#' in place of the frame number ("render.####.exr"). Such
/// a sequence path has no file of its own; it is valid and a leaf, and its
/// properties sum up those of its member files, with its frame range.
///
/// Nothing is cached: each query asks the file system again. Queries never
/// run anything, and reach only what the text names, through the links the
/// file system resolves. An entry whose status cannot be read (a looping
/// link; a text too long for the system, or holding a NUL, which the
/// system would cut short) is reported without properties rather than
/// failing: only a directory that cannot be listed throws, from `children`.
class FileSystemPath : public Path
{

	public :

		explicit FileSystemPath( PathFilterPtr filter = nullptr, bool includeSequences = false );
		explicit FileSystemPath( const std::string &path, PathFilterPtr filter = nullptr, bool includeSequences = false );
		FileSystemPath( const Names &names, const Tavrix::InternedString &root = "/", PathFilterPtr filter = nullptr, bool includeSequences = false );
		~FileSystemPath() override;

		KORVEL_DECLARE_RUNTIMETYPED( FileSystemPath, Path )

	public :

		/// @name Sequences
		////////////////////////////////////////////////////////////////////
		/// @{
		bool getIncludeSequences() const;
		/// Emits nothing: the path itself is unchanged.
		void setIncludeSequences( bool includeSequences );
		/// Whether the text names a file sequence: sequences are included,
		/// the entry is not a directory and the text matches
		/// `Tavrix::FileSequence::fileNameValidator()`. Does not look for
		/// the member files.
		bool isFileSequence() const;
		/// The sequence that the text names, with the frames found on disk,
		/// or null. Throws `Tavrix::IOException` when the directory it
		/// names cannot be read.
		Tavrix::FileSequencePtr fileSequence() const;
		/// @}

		/// Valid when the entry exists (a dangling link does) or, with
		/// sequences included, when the text names a sequence.
		bool isValid() const override;
		/// Valid and not a directory.
		bool isLeaf() const override;
		/// The base names, then "fileSystem:owner", "fileSystem:group",
		/// "fileSystem:modificationTime", "fileSystem:size" and, with
		/// sequences included, "fileSystem:frameRange".
		void propertyNames( std::vector<Tavrix::InternedString> &names ) const override;
		/// Owner and group are "" and the size 0 when they cannot be read;
		/// a modification time that cannot be read is absent (null). A
		/// sequence reports the owner and group of most of its files, the
		/// latest modification time and the total size of those that can be
		/// read, and its frame list as "fileSystem:frameRange" ("" for any
		/// other path).
		Tavrix::ConstRunTimeTypedPtr property( const Tavrix::InternedString &name ) const override;
		PathPtr copy() const override;

		/// The filters of a file browser, in this order, each labelled for
		/// the user interface under "UI" in its user data:
		///
		/// - With `extensions`, one that shows only leaves with those
		///   extensions in lower or upper case ("*.exr", "*.EXR", and the
		///   same followed by " *"), labelled `labelOverride` or "Show only
		///   .exr, .tif files".
		/// - With `withSequenceFilter`, a `FileSequencePathFilter` keeping
		///   plain files and sequence paths, without a label.
		/// - One that hides names beginning with ".", folders too, labelled
		///   "Show hidden files" with "invertEnabled".
		/// - A disabled search filter on the name, marked "editable".
		static CompoundPathFilterPtr createStandardFilter(
			const std::vector<std::string> &extensions = {}, const std::string &labelOverride = "",
			bool withSequenceFilter = false
		);

	protected :

		/// The entries in the order the directory gives them, then, with
		/// sequences included, one path for each sequence among them that
		/// is not made of directories.
		void doChildren( std::vector<PathPtr> &children ) const override;

	private :

		bool m_includeSequences;

};

TAVRIX_DECLARE_PTR( FileSystemPath )

} // namespace Korvel
