/*
 * Thins a list of paths by kind: doFilter() erases in place whatever remove() rejects, and
 * remove() tests the bits of the mode against what each path turns out to be. Directories, and
 * paths that are not FileSystemPaths, stay in every mode. The changed signal goes out only when
 * setMode() receives a different mode.
 */
#include "Korvel/paths/FileSequencePathFilter.h"

#include "Korvel/paths/FileSystemPath.h"
#include "Korvel/paths/private/FileStatus.h"

#include "Tavrix/FileSequenceFunctions.h"

#include <algorithm>

using namespace Korvel;
using namespace Tavrix;

namespace fs = boost::filesystem;

KORVEL_DEFINE_RUNTIMETYPED( FileSequencePathFilter );

FileSequencePathFilter::FileSequencePathFilter( Keep mode, CompoundDataPtr userData )
	:	PathFilter( std::move( userData ) ), m_mode( mode )
{
}

FileSequencePathFilter::~FileSequencePathFilter()
{
}

FileSequencePathFilter::Keep FileSequencePathFilter::getMode() const
{
	return m_mode;
}

void FileSequencePathFilter::setMode( Keep mode )
{
	if( mode == m_mode )
	{
		return;
	}
	m_mode = mode;
	changedSignal()( this );
}

void FileSequencePathFilter::doFilter( std::vector<PathPtr> &paths ) const
{
	paths.erase(
		std::remove_if( paths.begin(), paths.end(), [this]( const PathPtr &path ) { return remove( path.get() ); } ),
		paths.end()
	);
}

bool FileSequencePathFilter::remove( const Path *path ) const
{
	const FileSystemPath *fileSystemPath = runTimeCast<const FileSystemPath>( path );
	if( !fileSystemPath || m_mode == Everything )
	{
		return false;
	}

	const std::string text = fileSystemPath->string();
	// An unreadable status counts as no known kind of entry, rather than
	// stopping the whole listing.
	const fs::file_type type = FileStatus::fileType( text );
	if( type == fs::directory_file )
	{
		return false;
	}
	if( ( m_mode & SequencePaths ) && fileSystemPath->isFileSequence() )
	{
		return false;
	}

	// Only this one name is grouped, so the cost does not grow with the
	// folder.
	std::vector<FileSequencePtr> sequences;
	findSequences( { text }, sequences, 1 );
	if( !sequences.empty() )
	{
		// A name that forms a sequence by itself is judged by NumberedFiles alone, so PlainFiles
		// does not keep it even when it is a regular file.
		return !( m_mode & NumberedFiles );
	}
	// An entry of unknown status also ends up here and is removed.
	return !( ( m_mode & PlainFiles ) && type == fs::regular_file );
}
