#include "Tavrix/FileSequence.h"

#include "Tavrix/Exception.h"

#include "boost/format.hpp"
#include "boost/regex.hpp"

using namespace Tavrix;

FileSequence::FileSequence( const std::string &fileName, const FrameList &frameList )
	:	m_fileName( fileName ), m_frameList( frameList )
{
	boost::smatch match;
	if( !boost::regex_match( fileName, match, fileNameValidator() ) )
	{
		throw InvalidArgumentException( boost::str( boost::format( "Invalid file sequence name \"%s\"" ) % fileName ) );
	}
	m_prefix = match[1].str() + match[2].str();
	m_padding = match[3].length();
	m_suffix = match[4].str();
}

FileSequence::~FileSequence()
{
}

const std::string &FileSequence::getFileName() const
{
	return m_fileName;
}

const FrameList &FileSequence::getFrameList() const
{
	return m_frameList;
}

size_t FileSequence::getPadding() const
{
	return m_padding;
}

std::string FileSequence::fileNameForFrame( Frame frame ) const
{
	// Unsigned, so that the lowest frame has a magnitude too.
	const std::uint64_t magnitude = frame < 0 ? -static_cast<std::uint64_t>( frame ) : static_cast<std::uint64_t>( frame );
	const std::string digits = std::to_string( magnitude );

	std::string result = m_prefix;
	if( frame < 0 )
	{
		result += '-';
	}
	if( digits.size() < m_padding )
	{
		result.append( m_padding - digits.size(), '0' );
	}
	result += digits;
	result += m_suffix;
	return result;
}

std::vector<std::string> FileSequence::fileNames() const
{
	std::vector<std::string> result;
	result.reserve( m_frameList.asList().size() );
	for( Frame frame : m_frameList.asList() )
	{
		result.push_back( fileNameForFrame( frame ) );
	}
	return result;
}

const boost::regex &FileSequence::fileNameValidator()
{
	// Sub-matches: the directories, the text before the run of '#', the run
	// and the text after it. The directories are taken a whole component at
	// a time, so that matching never backtracks into them character by
	// character; any character but "/" (a newline too) belongs to a name.
	static const boost::regex g_validator( R"(((?:[^/]*/)*)([^#/]*)(#+)([^#/]*))" );
	return g_validator;
}
