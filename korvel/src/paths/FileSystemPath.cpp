#include "Korvel/paths/FileSystemPath.h"

#include "Korvel/paths/FileSequencePathFilter.h"
#include "Korvel/paths/MatchPatternPathFilter.h"
#include "Korvel/paths/private/FileStatus.h"

#include "Tavrix/DateTimeData.h"
#include "Tavrix/Exception.h"
#include "Tavrix/FileSequenceFunctions.h"
#include "Tavrix/SimpleTypedData.h"

#include "boost/date_time/posix_time/conversion.hpp"
#include "boost/filesystem/operations.hpp"
#include "boost/regex.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

using namespace Korvel;
using namespace Tavrix;

namespace fs = boost::filesystem;

KORVEL_DEFINE_RUNTIMETYPED( FileSystemPath );

namespace
{

const InternedString g_ownerPropertyName( "fileSystem:owner" );
const InternedString g_groupPropertyName( "fileSystem:group" );
const InternedString g_modificationTimePropertyName( "fileSystem:modificationTime" );
const InternedString g_sizePropertyName( "fileSystem:size" );
const InternedString g_frameRangePropertyName( "fileSystem:frameRange" );

const InternedString g_uiKey( "UI" );
const InternedString g_labelKey( "label" );

/// The statuses, following links, of those of `files` that can be read.
std::vector<struct stat> readableStatuses( const std::vector<std::string> &files )
{
	std::vector<struct stat> result;
	result.reserve( files.size() );
	for( const auto &file : files )
	{
		struct stat status;
		if( FileStatus::passableToSystem( file ) && ::stat( file.c_str(), &status ) == 0 )
		{
			result.push_back( status );
		}
	}
	return result;
}

/// The value of `member` (the owner or group) that most of `statuses`
/// share; of values shared equally often, the one that reached that count
/// first, in the order of `statuses`. None for no statuses.
template<typename Id>
std::optional<Id> mostCommon( const std::vector<struct stat> &statuses, Id stat::*member )
{
	std::unordered_map<Id, size_t> counts;
	std::optional<Id> result;
	size_t resultCount = 0;
	for( const auto &status : statuses )
	{
		const size_t count = ++counts[status.*member];
		// Strictly more, so that the first to reach a count keeps it.
		if( count > resultCount )
		{
			result = status.*member;
			resultCount = count;
		}
	}
	return result;
}

/// The name that a reentrant user or group look-up finds: `lookUp( buffer,
/// name )` returns the look-up's error and points `name` into the buffer,
/// or at null when there is no entry. Retried with larger buffers while the
/// buffer is too small; "" when there is no such entry or it fails.
template<typename LookUp>
std::string lookUpName( LookUp &&lookUp )
{
	std::vector<char> buffer( 1024 );
	while( true )
	{
		const char *name = nullptr;
		const int error = lookUp( buffer, name );
		if( error == ERANGE && buffer.size() < ( 1u << 20 ) )
		{
			buffer.resize( buffer.size() * 2 );
			continue;
		}
		return !error && name ? std::string( name ) : std::string();
	}
}

std::string userName( uid_t uid )
{
	return lookUpName(
		[uid]( std::vector<char> &buffer, const char *&name ) {
			passwd entry;
			passwd *found = nullptr;
			const int error = getpwuid_r( uid, &entry, buffer.data(), buffer.size(), &found );
			name = found ? found->pw_name : nullptr;
			return error;
		}
	);
}

std::string groupName( gid_t gid )
{
	return lookUpName(
		[gid]( std::vector<char> &buffer, const char *&name ) {
			group entry;
			group *found = nullptr;
			const int error = getgrgid_r( gid, &entry, buffer.data(), buffer.size(), &found );
			name = found ? found->gr_name : nullptr;
			return error;
		}
	);
}

std::string convertCase( const std::string &text, int ( *convert )( int ) )
{
	std::string result = text;
	for( char &c : result )
	{
		c = static_cast<char>( convert( static_cast<unsigned char>( c ) ) );
	}
	return result;
}

/// Gives `filter` a "UI" dictionary of presentation hints.
void setUserInterfaceData( PathFilter *filter, const CompoundDataMap &hints )
{
	filter->userData()->writable()[g_uiKey] = new CompoundData( hints );
}

} // namespace

FileSystemPath::FileSystemPath( PathFilterPtr filter, bool includeSequences )
	:	Path( std::move( filter ) ), m_includeSequences( includeSequences )
{
}

FileSystemPath::FileSystemPath( const std::string &path, PathFilterPtr filter, bool includeSequences )
	:	Path( path, std::move( filter ) ), m_includeSequences( includeSequences )
{
}

FileSystemPath::FileSystemPath( const Names &names, const InternedString &root, PathFilterPtr filter, bool includeSequences )
	:	Path( names, root, std::move( filter ) ), m_includeSequences( includeSequences )
{
}

FileSystemPath::~FileSystemPath()
{
}

bool FileSystemPath::getIncludeSequences() const
{
	return m_includeSequences;
}

void FileSystemPath::setIncludeSequences( bool includeSequences )
{
	m_includeSequences = includeSequences;
}

bool FileSystemPath::isFileSequence() const
{
	if( !m_includeSequences )
	{
		return false;
	}
	const std::string text = string();
	// Without a '#' the text cannot match, so most files are told apart
	// without the pattern or a status query. A text the system cannot be
	// given names no files, so no sequence either.
	if(
		text.find( '#' ) == std::string::npos || !FileStatus::passableToSystem( text ) ||
		FileStatus::fileType( text ) == fs::directory_file
	)
	{
		return false;
	}
	try
	{
		return boost::regex_match( text, FileSequence::fileNameValidator() );
	}
	catch( const std::exception & )
	{
		return false;
	}
}

FileSequencePtr FileSystemPath::fileSequence() const
{
	if( !m_includeSequences )
	{
		return nullptr;
	}
	const std::string text = string();
	if( FileStatus::fileType( text ) == fs::directory_file )
	{
		return nullptr;
	}
	FileSequencePtr result;
	ls( text, result, 1 );
	return result;
}

bool FileSystemPath::isValid() const
{
	if( !Path::isValid() )
	{
		return false;
	}

	// The system resolves no text of PATH_MAX characters or more, so such a
	// path names nothing. With very many names that is known from their
	// count alone (each takes two characters or more), which keeps trimming
	// a long path one name at a time (`truncateUntilValid`) from building
	// its whole text at every step.
	if( names().size() > PATH_MAX / 2 )
	{
		return false;
	}
	const std::string text = string();
	if( text.size() >= PATH_MAX || !FileStatus::passableToSystem( text ) )
	{
		return false;
	}

	if( m_includeSequences && isFileSequence() )
	{
		return true;
	}
	// The entry itself, so that a dangling link is valid too.
	boost::system::error_code ignored;
	return fs::exists( fs::symlink_status( text, ignored ) );
}

bool FileSystemPath::isLeaf() const
{
	return isValid() && FileStatus::fileType( string() ) != fs::directory_file;
}

void FileSystemPath::propertyNames( std::vector<InternedString> &names ) const
{
	Path::propertyNames( names );
	names.push_back( g_ownerPropertyName );
	names.push_back( g_groupPropertyName );
	names.push_back( g_modificationTimePropertyName );
	names.push_back( g_sizePropertyName );
	if( m_includeSequences )
	{
		names.push_back( g_frameRangePropertyName );
	}
}

ConstRunTimeTypedPtr FileSystemPath::property( const InternedString &name ) const
{
	if(
		name != g_ownerPropertyName && name != g_groupPropertyName &&
		name != g_modificationTimePropertyName && name != g_sizePropertyName &&
		name != g_frameRangePropertyName
	)
	{
		return Path::property( name );
	}

	FileSequencePtr sequence;
	try
	{
		sequence = fileSequence();
	}
	catch( const Tavrix::IOException & )
	{
		// The directory holding the sequence cannot be read, so neither
		// can its files: the path is described as the single entry it
		// names, which has nothing to report either.
	}

	if( name == g_frameRangePropertyName )
	{
		return new StringData( sequence ? sequence->getFrameList().asString() : std::string() );
	}

	const std::vector<struct stat> statuses = readableStatuses(
		sequence ? sequence->fileNames() : std::vector<std::string>{ string() }
	);

	if( name == g_ownerPropertyName )
	{
		const std::optional<uid_t> owner = mostCommon( statuses, &stat::st_uid );
		return new StringData( owner ? userName( *owner ) : std::string() );
	}
	if( name == g_groupPropertyName )
	{
		const std::optional<gid_t> group = mostCommon( statuses, &stat::st_gid );
		return new StringData( group ? groupName( *group ) : std::string() );
	}
	if( name == g_modificationTimePropertyName )
	{
		if( statuses.empty() )
		{
			// Absent rather than some made-up moment.
			return nullptr;
		}
		std::time_t latest = statuses.front().st_mtime;
		for( const auto &status : statuses )
		{
			latest = std::max( latest, status.st_mtime );
		}
		return new DateTimeData( boost::posix_time::from_time_t( latest ) );
	}

	// Only regular files have a size; a directory counts as nothing.
	std::uint64_t size = 0;
	for( const auto &status : statuses )
	{
		if( S_ISREG( status.st_mode ) )
		{
			size += status.st_size;
		}
	}
	return new UInt64Data( size );
}

PathPtr FileSystemPath::copy() const
{
	return new FileSystemPath( names(), root(), sharedFilter(), m_includeSequences );
}

void FileSystemPath::doChildren( std::vector<PathPtr> &children ) const
{
	const std::string text = string();
	if( FileStatus::fileType( text ) != fs::directory_file )
	{
		return;
	}

	// Each child is this path's names and one more, never a text parsed
	// again, so a name holding odd characters stays exactly as the
	// directory gave it.
	Names childNames = names();
	childNames.emplace_back();
	auto addChild = [&]( const std::string &name ) {
		childNames.back() = name;
		children.push_back( new FileSystemPath( childNames, root(), sharedFilter(), m_includeSequences ) );
	};

	// Errors opening or reading the directory propagate: the listing as a
	// whole cannot be had. No entry is looked at beyond its name, so no one
	// entry can stop it.
	std::vector<std::string> entryNames;
	for( fs::directory_iterator it( text ), end; it != end; ++it )
	{
		entryNames.push_back( it->path().filename().string() );
		addChild( entryNames.back() );
	}

	if( !m_includeSequences )
	{
		return;
	}

	// Grouped from the listing just read, rather than from a second one.
	std::vector<FileSequencePtr> sequences;
	findSequences( entryNames, sequences, 1 );
	for( const auto &sequence : sequences )
	{
		const std::string firstFile = sequence->fileNameForFrame( sequence->getFrameList().asList().front() );
		if( FileStatus::fileType( ( fs::path( text ) / firstFile ).string() ) == fs::directory_file )
		{
			continue;
		}
		addChild( sequence->getFileName() );
	}
}

CompoundPathFilterPtr FileSystemPath::createStandardFilter( const std::vector<std::string> &extensions, const std::string &labelOverride, bool withSequenceFilter )
{
	CompoundPathFilterPtr result = new CompoundPathFilter;

	if( !extensions.empty() )
	{
		std::vector<std::string> patterns;
		std::string label = "Show only ";
		for( auto it = extensions.begin(); it != extensions.end(); ++it )
		{
			const std::string lower = convertCase( *it, std::tolower );
			const std::string upper = convertCase( *it, std::toupper );
			// The forms followed by " *" also keep names that go on after
			// the extension with a space and more text.
			patterns.push_back( "*." + lower );
			patterns.push_back( "*." + upper );
			patterns.push_back( "*." + lower + " *" );
			patterns.push_back( "*." + upper + " *" );
			label += ( it != extensions.begin() ? ", ." : "." ) + lower;
		}
		label += " files";

		PathFilterPtr extensionFilter = new MatchPatternPathFilter( patterns, "name", /* leafOnly = */ true );
		setUserInterfaceData( extensionFilter.get(), { { g_labelKey, new StringData( labelOverride.empty() ? label : labelOverride ) } } );
		result->addFilter( extensionFilter );
	}

	if( withSequenceFilter )
	{
		result->addFilter( new FileSequencePathFilter( FileSequencePathFilter::Keep( FileSequencePathFilter::PlainFiles | FileSequencePathFilter::SequencePaths ) ) );
	}

	MatchPatternPathFilterPtr hiddenFilesFilter = new MatchPatternPathFilter( { ".*" }, "name", /* leafOnly = */ false );
	hiddenFilesFilter->setInverted( true );
	setUserInterfaceData(
		hiddenFilesFilter.get(),
		{ { g_labelKey, new StringData( "Show hidden files" ) }, { "invertEnabled", new BoolData( true ) } }
	);
	result->addFilter( hiddenFilesFilter );

	PathFilterPtr searchFilter = new MatchPatternPathFilter( { "" }, "name", /* leafOnly = */ true );
	searchFilter->setEnabled( false );
	setUserInterfaceData( searchFilter.get(), { { "editable", new BoolData( true ) } } );
	result->addFilter( searchFilter );

	return result;
}
