#include "Tavrix/StringAlgo.h"

#include "Tavrix/Exception.h"

#include "boost/format.hpp"

#include <charconv>
#include <climits>

using namespace Tavrix;

namespace
{

// Made on first use, so that static initialisers elsewhere may split and
// match paths.
const InternedString &ellipsis()
{
	static const InternedString g_ellipsis( "..." );
	return g_ellipsis;
}

const char *const g_home = "HOME";

/// Matches the character `c` against the set that starts at `p` (on its
/// `[`), leaving `after` just past the closing `]`. Returns false for a set
/// without its `]`.
bool matchSet( char c, const char *p, const char *end, const char *&after )
{
	const char *q = p + 1;
	bool negated = false;
	if( q != end && *q == '!' )
	{
		negated = true;
		++q;
	}

	const signed char sc = static_cast<signed char>( c );
	const char *first = q;
	bool found = false;
	char previous = 0;
	while( true )
	{
		if( q == end )
		{
			return false;
		}
		const char m = *q;
		if( m == ']' )
		{
			break;
		}
		if( m == '-' && q != first && q + 1 != end && q[1] != ']' )
		{
			const signed char low = static_cast<signed char>( previous );
			const signed char high = static_cast<signed char>( q[1] );
			found = found || ( low <= sc && sc <= high );
			previous = q[1];
			q += 2;
			continue;
		}
		found = found || m == c;
		previous = m;
		++q;
	}

	after = q + 1;
	return found != negated;
}

/// The end of the pattern of a list that starts at `p`: the first space that
/// is neither escaped nor inside a set, or the end of the list. It parses
/// sets and escapes exactly as the matcher does, so the two agree on where
/// each pattern ends.
const char *patternEnd( const char *p, const char *end )
{
	while( p != end && *p != ' ' )
	{
		if( *p == '\\' )
		{
			p = p + 1 == end ? end : p + 2;
		}
		else if( *p == '[' )
		{
			const char *q = p + 1;
			if( q != end && *q == '!' )
			{
				++q;
			}
			// The first member may be the closing `]`, as in the matcher.
			while( q != end && *q != ']' )
			{
				++q;
			}
			p = q == end ? end : q + 1;
		}
		else
		{
			++p;
		}
	}
	return p;
}

/// The matcher proper. Stars are handled by remembering only the latest
/// one and, on a mismatch, letting it take one more character: an earlier
/// star never needs to take more, since that could only shift the later
/// part of the pattern to the right, where the latest star has already been
/// tried. This keeps the time polynomial for any pattern.
bool matchRange( const char *s, const char *sEnd, const char *p, const char *pEnd )
{
	// The pattern just past the latest star run, and the text position that
	// run's remainder was last tried from.
	const char *starP = nullptr;
	const char *starS = nullptr;

	while( true )
	{
		if( p == pEnd )
		{
			if( s == sEnd )
			{
				return true;
			}
		}
		else if( *p == '*' )
		{
			const char *run = p;
			while( p != pEnd && *p == '*' )
			{
				++p;
			}
			if( p == pEnd )
			{
				// A lone final star takes whatever remains; a longer final
				// run needs at least one character.
				if( p - run == 1 || s != sEnd )
				{
					return true;
				}
			}
			else if( s != sEnd )
			{
				starP = p;
				starS = s;
				continue;
			}
		}
		else if( s != sEnd )
		{
			if( *p == '?' )
			{
				++p;
				++s;
				continue;
			}
			else if( *p == '[' )
			{
				const char *after = nullptr;
				if( matchSet( *s, p, pEnd, after ) )
				{
					p = after;
					++s;
					continue;
				}
			}
			else if( *p == '\\' )
			{
				if( p + 1 != pEnd && p[1] == *s )
				{
					p += 2;
					++s;
					continue;
				}
			}
			else if( *p == *s )
			{
				++p;
				++s;
				continue;
			}
		}

		// A mismatch: let the latest star take one more character. It is
		// only tried from positions that leave a character to match, since
		// what follows a star always needs one (a final run of stars
		// included).
		if( !starP || ++starS == sEnd )
		{
			return false;
		}
		p = starP;
		s = starS;
	}
}

inline bool matchRange( std::string_view text, const char *p, const char *pEnd )
{
	return matchRange( text.data(), text.data() + text.size(), p, pEnd );
}

bool matchPath( const std::vector<InternedString> &path, size_t i, const StringAlgo::MatchPatternPath &pattern, size_t j )
{
	// The same single-backtrack scheme as the character matcher, with
	// "..." in the place of the star: any number of whole elements.
	const InternedString &ellipsisElement = ellipsis();
	size_t starJ = std::string::npos;
	size_t starI = 0;
	while( true )
	{
		if( j < pattern.size() && pattern[j] == ellipsisElement )
		{
			while( j < pattern.size() && pattern[j] == ellipsisElement )
			{
				++j;
			}
			if( j == pattern.size() )
			{
				return true;
			}
			starJ = j;
			starI = i;
			continue;
		}

		if( j == pattern.size() )
		{
			if( i == path.size() )
			{
				return true;
			}
		}
		else if( i < path.size() && StringAlgo::matchSingle( path[i].string(), pattern[j].string() ) )
		{
			++i;
			++j;
			continue;
		}

		if( starJ == std::string::npos || starI == path.size() )
		{
			return false;
		}
		i = ++starI;
		j = starJ;
	}
}

bool isNameCharacter( char c )
{
	return ( c >= 'a' && c <= 'z' ) || ( c >= 'A' && c <= 'Z' ) || ( c >= '0' && c <= '9' ) || c == '_';
}

void appendFrame( std::string &result, int frame, size_t width )
{
	char digits[16];
	const char *end = std::to_chars( digits, digits + sizeof( digits ), frame ).ptr;
	const char *begin = digits;
	const size_t length = end - begin;
	if( frame < 0 )
	{
		result += '-';
		++begin;
	}
	if( length < width )
	{
		result.append( width - length, '0' );
	}
	result.append( begin, end );
}

[[noreturn]] void throwResultTooLong()
{
	throw Exception( boost::str(
		boost::format( "Substitution result longer than %1% bytes: does a variable refer to itself?" ) % StringAlgo::kMaxSubstitutionSize
	) );
}

void substituteInternal( std::string_view text, const StringAlgo::VariableProvider &provider, unsigned substitutions, int depth, std::string &result );

void appendVariable( std::string_view name, const StringAlgo::VariableProvider &provider, unsigned substitutions, int depth, std::string &result )
{
	bool recurse = false;
	const std::string &value = provider.variable( boost::string_view( name.data(), name.size() ), recurse );
	if( recurse && depth < StringAlgo::kMaxRecursionDepth )
	{
		// The value may live in the provider's scratch space, which the
		// nested substitution's own calls overwrite.
		const std::string copy = value;
		substituteInternal( copy, provider, substitutions & ~StringAlgo::TildeSubstitutions, depth + 1, result );
	}
	else
	{
		result += value;
	}

	// Variables are where a result outgrows its text, so the bound is
	// checked after each one: between two checks the result grows by one
	// value or by the plain characters of one text, which exist already.
	// `substitute` checks the end of the result once more.
	if( result.size() > StringAlgo::kMaxSubstitutionSize )
	{
		throwResultTooLong();
	}
}

void substituteInternal( std::string_view text, const StringAlgo::VariableProvider &provider, unsigned substitutions, int depth, std::string &result )
{
	const size_t size = text.size();
	size_t i = 0;

	if( ( substitutions & StringAlgo::TildeSubstitutions ) && size && text[0] == '~' )
	{
		appendVariable( g_home, provider, substitutions, depth, result );
		i = 1;
	}

	while( i < size )
	{
		const char c = text[i];
		if( c == '\\' && ( substitutions & StringAlgo::EscapeSubstitutions ) )
		{
			if( i + 1 < size )
			{
				result += text[i + 1];
				i += 2;
			}
			else
			{
				result += c;
				++i;
			}
		}
		else if( c == '#' && ( substitutions & StringAlgo::FrameSubstitutions ) )
		{
			size_t runEnd = i;
			while( runEnd < size && text[runEnd] == '#' )
			{
				++runEnd;
			}
			appendFrame( result, provider.frame(), runEnd - i );
			i = runEnd;
		}
		else if( c == '$' && ( substitutions & StringAlgo::VariableSubstitutions ) )
		{
			if( i + 1 < size && text[i + 1] == '{' )
			{
				const size_t close = text.find( '}', i + 2 );
				if( close == std::string_view::npos )
				{
					result.append( text.data() + i, size - i );
					i = size;
				}
				else
				{
					appendVariable( text.substr( i + 2, close - i - 2 ), provider, substitutions, depth, result );
					i = close + 1;
				}
			}
			else
			{
				size_t nameEnd = i + 1;
				while( nameEnd < size && isNameCharacter( text[nameEnd] ) )
				{
					++nameEnd;
				}
				if( nameEnd == i + 1 )
				{
					result += c;
				}
				else
				{
					appendVariable( text.substr( i + 1, nameEnd - i - 1 ), provider, substitutions, depth, result );
				}
				i = nameEnd;
			}
		}
		else
		{
			result += c;
			++i;
		}
	}
}

} // namespace

bool StringAlgo::match( std::string_view text, std::string_view patterns )
{
	if( patterns.empty() )
	{
		return false;
	}

	const char *p = patterns.data();
	const char *end = p + patterns.size();
	while( true )
	{
		const char *e = patternEnd( p, end );
		if( matchRange( text, p, e ) )
		{
			return true;
		}
		while( e != end && *e == ' ' )
		{
			++e;
		}
		if( e == end )
		{
			return false;
		}
		p = e;
	}
}

bool StringAlgo::matchSingle( std::string_view text, std::string_view pattern )
{
	return matchRange( text, pattern.data(), pattern.data() + pattern.size() );
}

StringAlgo::MatchPatternPath StringAlgo::matchPatternPath( const std::string &patternPath, char separator )
{
	MatchPatternPath result;
	const char *p = patternPath.data();
	const char *end = p + patternPath.size();
	const char *elementBegin = p;

	auto finishElement = [&result]( const char *begin, const char *e ) {
		if( e != begin )
		{
			result.emplace_back( std::string_view( begin, e - begin ) );
		}
	};

	while( p != end )
	{
		if( *p != separator )
		{
			++p;
			continue;
		}
		finishElement( elementBegin, p );
		if( separator == '.' && end - p >= 3 && p[1] == '.' && p[2] == '.' )
		{
			result.push_back( ellipsis() );
			p += 3;
		}
		else
		{
			++p;
		}
		elementBegin = p;
	}
	finishElement( elementBegin, end );
	return result;
}

bool StringAlgo::match( const std::vector<InternedString> &path, const MatchPatternPath &patternPath )
{
	return matchPath( path, 0, patternPath, 0 );
}

int StringAlgo::numericSuffix( const std::string &name, int defaultValue, std::string *stem )
{
	size_t begin = name.size();
	while( begin > 0 && name[begin - 1] >= '0' && name[begin - 1] <= '9' )
	{
		--begin;
	}

	int value = defaultValue;
	if( begin < name.size() )
	{
		value = 0;
		for( size_t i = begin; i < name.size(); ++i )
		{
			const int digit = name[i] - '0';
			if( value > ( INT_MAX - digit ) / 10 )
			{
				value = INT_MAX;
				break;
			}
			value = value * 10 + digit;
		}
	}

	if( stem )
	{
		if( stem == &name )
		{
			stem->resize( begin );
		}
		else
		{
			stem->assign( name, 0, begin );
		}
	}
	return value;
}

StringAlgo::VariableProvider::~VariableProvider() = default;

bool StringAlgo::hasSubstitutions( std::string_view text )
{
	if( !text.empty() && text[0] == '~' )
	{
		return true;
	}
	return text.find_first_of( "#$\\" ) != std::string_view::npos;
}

std::string StringAlgo::substitute( std::string_view text, const VariableProvider &provider, unsigned substitutions )
{
	std::string result;
	result.reserve( text.size() );
	substituteInternal( text, provider, substitutions, 0, result );
	if( result.size() > kMaxSubstitutionSize )
	{
		throwResultTooLong();
	}
	return result;
}
