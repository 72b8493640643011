/*
 * Keeps the paths whose chosen property matches at least one pattern or, when inverted, those that
 * match none. doFilter() erases in place what remove() rejects; remove() obtains the text, asks
 * matchesAny() and passes the verdict through invert(). The setters emit the changed signal only
 * when the value differs from the one held.
 */
#include "Korvel/paths/MatchPatternPathFilter.h"

#include "Korvel/paths/Path.h"

#include "Tavrix/Exception.h"
#include "Tavrix/MessageHandler.h"
#include "Tavrix/SimpleTypedData.h"
#include "Tavrix/StringAlgo.h"

#include <algorithm>

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( MatchPatternPathFilter );

namespace
{

const InternedString g_namePropertyName( "name" );

} // namespace

MatchPatternPathFilter::MatchPatternPathFilter( const std::vector<std::string> &patterns, InternedString propertyName, bool leafOnly, CompoundDataPtr userData )
	:	PathFilter( std::move( userData ) ), m_patterns( patterns ), m_propertyName( propertyName ), m_leafOnly( leafOnly ), m_inverted( false )
{
}

MatchPatternPathFilter::~MatchPatternPathFilter()
{
}

void MatchPatternPathFilter::setMatchPatterns( const std::vector<std::string> &patterns )
{
	if( patterns == m_patterns )
	{
		return;
	}
	m_patterns = patterns;
	changedSignal()( this );
}

const std::vector<std::string> &MatchPatternPathFilter::getMatchPatterns() const
{
	return m_patterns;
}

void MatchPatternPathFilter::setPropertyName( InternedString propertyName )
{
	if( propertyName == m_propertyName )
	{
		return;
	}
	m_propertyName = propertyName;
	changedSignal()( this );
}

InternedString MatchPatternPathFilter::getPropertyName() const
{
	return m_propertyName;
}

void MatchPatternPathFilter::setInverted( bool inverted )
{
	if( inverted == m_inverted )
	{
		return;
	}
	m_inverted = inverted;
	changedSignal()( this );
}

bool MatchPatternPathFilter::getInverted() const
{
	return m_inverted;
}

void MatchPatternPathFilter::doFilter( std::vector<PathPtr> &paths ) const
{
	paths.erase(
		std::remove_if( paths.begin(), paths.end(), [this]( const PathPtr &path ) { return remove( path.get() ); } ),
		paths.end()
	);
}

bool MatchPatternPathFilter::remove( const Path *path ) const
{
	try
	{
		// Paths that are not leaves are kept here whatever their text, and even when inverted,
		// because this returns before invert() is reached.
		if( m_leafOnly && !path->isLeaf() )
		{
			return false;
		}

		if( m_propertyName == g_namePropertyName )
		{
			// Read from the names directly, sparing a property value per
			// path. A path without names has nothing to match.
			return invert( path->names().empty() || !matchesAny( path->names().back().string() ) );
		}

		ConstRunTimeTypedPtr value = path->property( m_propertyName );
		const StringData *text = runTimeCast<const StringData>( value.get() );
		if( !text )
		{
			// Caught below, so an unsuitable property costs a message and this one path, not the
			// whole listing.
			throw Exception( "Expected StringData" );
		}
		return invert( !matchesAny( text->readable() ) );
	}
	catch( const std::exception &e )
	{
		msg( MessageHandler::Error, "MatchPatternPathFilter", e.what() );
		// Returned without invert(), so a path that cannot be tested is removed in inverted mode
		// too.
		return true;
	}
}

bool MatchPatternPathFilter::invert( bool b ) const
{
	// The argument means "remove", not "matches": a name that matches arrives as false, and
	// inverting makes it true, so the path goes.
	return m_inverted ? !b : b;
}

bool MatchPatternPathFilter::matchesAny( const std::string &text ) const
{
	// With no patterns this is false, so the paths tested are all removed, or all kept when
	// inverted.
	return std::any_of(
		m_patterns.begin(), m_patterns.end(),
		[&text]( const std::string &pattern ) { return StringAlgo::matchSingle( text, pattern ); }
	);
}
