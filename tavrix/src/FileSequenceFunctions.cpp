#include "Tavrix/FileSequenceFunctions.h"

#include "Tavrix/Exception.h"

#include "boost/filesystem/operations.hpp"
#include "boost/format.hpp"
#include "boost/regex.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

using namespace Tavrix;

namespace
{

/// Longer runs of digits could overflow a frame number.
const size_t g_maxFrameDigits = 18;

bool isDigit( char c )
{
	return c >= '0' && c <= '9';
}

/// One number found in a name.
struct Member
{
	FileSequence::Frame frame;
	size_t digits;
	/// Written with leading zeros, so only that exact padding fits it.
	bool padded;
};

/// The names that differ only in their numbers.
struct Group
{
	std::string prefix;
	std::string suffix;
	std::vector<Member> members;
};

/// Finds the frame number of `name`: the last run of digits after the last
/// "/". False when there is none or the name cannot be part of a sequence.
bool findNumber( const std::string &name, size_t &begin, size_t &end )
{
	const size_t slash = name.rfind( '/' );
	const size_t componentBegin = slash == std::string::npos ? 0 : slash + 1;
	if( name.find( '#', componentBegin ) != std::string::npos )
	{
		return false;
	}

	end = name.size();
	while( end > componentBegin && !isDigit( name[end - 1] ) )
	{
		--end;
	}
	begin = end;
	while( begin > componentBegin && isDigit( name[begin - 1] ) )
	{
		--begin;
	}
	return begin != end && end - begin <= g_maxFrameDigits;
}

/// Appends the sequences of one group, each padding apart.
void appendSequences( const Group &group, std::vector<FileSequencePtr> &sequences, size_t minSequenceSize )
{
	std::vector<size_t> paddings;
	for( const auto &member : group.members )
	{
		if( member.padded )
		{
			paddings.push_back( member.digits );
		}
	}
	std::sort( paddings.begin(), paddings.end() );
	paddings.erase( std::unique( paddings.begin(), paddings.end() ), paddings.end() );

	// At most one padding per possible number of digits, so few entries.
	std::map<size_t, std::vector<FileSequence::Frame>> framesByPadding;
	for( const auto &member : group.members )
	{
		size_t padding = member.digits;
		if( !member.padded )
		{
			// A number without leading zeros reads the same under any
			// padding up to its own length: it joins the widest of those.
			auto it = std::upper_bound( paddings.begin(), paddings.end(), member.digits );
			padding = it == paddings.begin() ? 1 : *( it - 1 );
		}
		framesByPadding[padding].push_back( member.frame );
	}

	for( auto &[padding, frames] : framesByPadding )
	{
		FrameList frameList( std::move( frames ) );
		if( frameList.asList().size() >= minSequenceSize )
		{
			sequences.push_back( new FileSequence( group.prefix + std::string( padding, '#' ) + group.suffix, frameList ) );
		}
	}
}

[[noreturn]] void throwUnlistable( const std::string &path, const boost::system::error_code &error )
{
	throw IOException( boost::str( boost::format( "Unable to list directory \"%s\": %s" ) % path % error.message() ) );
}

/// Appends the names of the entries of `directory`, without the directory.
/// Missing directories and other files have no entries, and so has a text
/// holding a NUL character, of which the system would read only the part
/// before it, naming some other directory.
void listDirectory( const std::string &directory, std::vector<std::string> &names )
{
	if( directory.find( '\0' ) != std::string::npos )
	{
		return;
	}
	boost::system::error_code error;
	boost::filesystem::directory_iterator it( directory, error );
	if( error )
	{
		if( error == boost::system::errc::no_such_file_or_directory || error == boost::system::errc::not_a_directory )
		{
			return;
		}
		throwUnlistable( directory, error );
	}

	for( const boost::filesystem::directory_iterator end; it != end; )
	{
		names.push_back( it->path().filename().string() );
		it.increment( error );
		if( error )
		{
			throwUnlistable( directory, error );
		}
	}
}

} // namespace

void Tavrix::findSequences( const std::vector<std::string> &names, std::vector<FileSequencePtr> &sequences, size_t minSequenceSize )
{
	// Groups are keyed by their prefix and suffix, the prefix's length
	// first so that no two pairs make the same key.
	std::unordered_map<std::string, size_t> groupIndices;
	std::vector<Group> groups;
	std::string key;
	for( const auto &name : names )
	{
		size_t begin, end;
		if( !findNumber( name, begin, end ) )
		{
			continue;
		}

		key = std::to_string( begin ) + ':';
		key.append( name, 0, begin );
		key.append( name, end, std::string::npos );
		auto inserted = groupIndices.emplace( key, groups.size() );
		if( inserted.second )
		{
			groups.push_back( { name.substr( 0, begin ), name.substr( end ), {} } );
		}

		const size_t digits = end - begin;
		groups[inserted.first->second].members.push_back( {
			std::stoll( name.substr( begin, digits ) ),
			digits,
			digits > 1 && name[begin] == '0'
		} );
	}

	const size_t firstNew = sequences.size();
	for( const auto &group : groups )
	{
		appendSequences( group, sequences, minSequenceSize );
	}
	std::sort(
		sequences.begin() + firstNew, sequences.end(),
		[]( const FileSequencePtr &a, const FileSequencePtr &b ) { return a->getFileName() < b->getFileName(); }
	);
}

void Tavrix::ls( const std::string &path, std::vector<FileSequencePtr> &sequences, size_t minSequenceSize )
{
	std::vector<std::string> names;
	listDirectory( path, names );
	findSequences( names, sequences, minSequenceSize );
}

void Tavrix::ls( const std::string &sequencePath, FileSequencePtr &sequence, size_t minSequenceSize )
{
	sequence = nullptr;

	boost::smatch match;
	if( !boost::regex_match( sequencePath, match, FileSequence::fileNameValidator() ) )
	{
		return;
	}
	const std::string directory = match[1].str();
	const std::string fileName = sequencePath.substr( directory.size() );
	const std::string prefix = match[2].str();
	const std::string suffix = match[4].str();

	std::vector<std::string> names;
	listDirectory( directory.empty() ? "." : directory, names );
	// Only names of the right shape can be members; the rest would be
	// grouped for nothing.
	names.erase(
		std::remove_if(
			names.begin(), names.end(),
			[&]( const std::string &name ) {
				return name.size() <= prefix.size() + suffix.size() ||
					name.compare( 0, prefix.size(), prefix ) != 0 ||
					name.compare( name.size() - suffix.size(), suffix.size(), suffix ) != 0
				;
			}
		),
		names.end()
	);

	std::vector<FileSequencePtr> sequences;
	findSequences( names, sequences, minSequenceSize );
	for( const auto &found : sequences )
	{
		if( found->getFileName() == fileName )
		{
			sequence = new FileSequence( sequencePath, found->getFrameList() );
			return;
		}
	}
}
