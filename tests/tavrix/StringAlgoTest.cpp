/*
 * Tests wildcard matching, matching of element paths, numeric suffixes and text substitution. Most
 * tests walk a table of cases and print the failing input, so a new rule is usually added as a
 * row. Path matching works in two steps: matchPatternPath() splits a string into elements, then
 * match() compares two such lists. The substitution tests supply the frame number and variables
 * through small provider classes, which also check how substitute() calls them and how it treats
 * the strings they return.
 */
#include "support/ExpectThrow.h"

#include "Tavrix/Exception.h"
#include "Tavrix/StringAlgo.h"

#include "gtest/gtest.h"

#include <climits>
#include <locale>
#include <map>

using namespace Tavrix;

namespace
{

// One row of a matching table: whether the pattern is expected to match the whole text.
struct MatchCase
{
	const char *text;
	const char *pattern;
	bool expected;
};

// The list flag chooses between match(), where spaces separate alternative patterns, and
// matchSingle(), where a space is an ordinary character. Both tables can therefore share this loop
// and its failure message.
void checkMatches( const MatchCase *begin, const MatchCase *end, bool list )
{
	for( const MatchCase *c = begin; c != end; ++c )
	{
		const bool result = list ? StringAlgo::match( c->text, c->pattern ) : StringAlgo::matchSingle( c->text, c->pattern );
		EXPECT_EQ( result, c->expected ) << "text \"" << c->text << "\" pattern \"" << c->pattern << "\"";
	}
}

} // namespace

TEST( StringAlgoTest, MatchesSinglePatterns )
{
	// Some set rows are easy to misread. A reversed range such as [z-a] matches just its first
	// character. In [a-c-e] the c ends one range and starts the next, so d matches. The first ]
	// closes a set, which makes [] an empty set that matches nothing and [!] one that accepts x. A
	// backslash inside a set is an ordinary character, whereas outside it escapes the next one,
	// and at the end of a pattern it makes the match fail.
	const MatchCase cases[] = {
		// Stars and question marks.
		{ "a", "a*", true },
		{ "ab", "a*b", true },
		{ "axxb", "a*b", true },
		{ "axxc", "a*b", false },
		{ "", "*", true },
		{ "a", "*a", true },
		{ "", "a*", false },
		{ "abcabd", "*ab?", true },
		{ "mississippi", "*sip*", true },
		{ "mississippi", "*sip*x", false },
		{ "abc", "a?c", true },
		{ "ac", "a?c", false },
		{ "", "?", false },
		// A final run of stars needs a character.
		{ "a", "a**", false },
		{ "ab", "a**", true },
		{ "", "**", false },
		{ "ab", "*b**", false },
		{ "abb", "*b**", true },
		// Whole-string matching and case.
		{ "", "", true },
		{ "a", "", false },
		{ "ab", "a", false },
		{ "A", "a", false },
		// Sets, ranges and negation.
		{ "b", "[a-c]", true },
		{ "d", "[a-c]", false },
		{ "z", "[z-a]", true },
		{ "m", "[z-a]", false },
		{ "a", "[z-a]", false },
		{ "b", "[abc]", true },
		{ "-", "[-a]", true },
		{ "-", "[a-]", true },
		{ "b", "[-a]", false },
		{ "y", "[!x]", true },
		{ "x", "[!x]", false },
		{ "", "[!x]", false },
		{ "!", "[!!]", false },
		{ "a", "[!!]", true },
		{ "a", "[]", false },
		{ "]", "[]]", false },
		{ "x", "[!]", true },
		{ "d", "[a-c-e]", true },
		{ "ab", "[a-b][a-b]", true },
		{ "\\", "[\\]", true },
		{ "\xe9", "[a-z]", false },
		{ "\xe9", "[\x80-\xff]", true },
		// An unterminated set matches nothing.
		{ "a", "[ab", false },
		{ "[ab", "[ab", false },
		// Escapes.
		{ "*", "\\*", true },
		{ "a", "\\*", false },
		{ "?", "\\?", true },
		{ "[", "\\[", true },
		{ "\\", "\\\\", true },
		{ "a", "a\\", false },
		{ "a\\", "a\\", false },
		// A space is ordinary here.
		{ "a b", "a b", true },
		{ "a", "a b", false },
		{ "b", "a b", false },
		{ "a b", "a*", true },
	};
	checkMatches( std::begin( cases ), std::end( cases ), false );
}

TEST( StringAlgoTest, MatchesPatternLists )
{
	const MatchCase cases[] = {
		// An empty list has no patterns.
		{ "", "", false },
		{ "a", "", false },
		{ "a", "a b", true },
		{ "b", "a b", true },
		{ "ab", "a b", false },
		{ "a b", "a b", false },
		{ "b", "a    b", true },
		{ "frame", "frame*", true },
		{ "framesPerSecond", "frame*", true },
		{ "abc", "x* a*", true },
		// A leading space begins with an empty pattern; trailing ones add none.
		{ "", " a", true },
		{ "a", " a", true },
		{ "", "a ", false },
		{ "", "a   ", false },
		{ "a", "a   ", true },
		// Escaped spaces and spaces in sets belong to their pattern.
		{ "a b", "a\\ b", true },
		{ "b", "a\\ b", false },
		{ "a", "a\\ b", false },
		{ "x b", "*\\ b c", true },
		{ "c", "*\\ b c", true },
		{ "b", "*\\ b c", false },
		{ " ", "[ ]", true },
		{ "b", "[a b] c", true },
		{ "c", "[a b] c", true },
		{ "c", "[ab c", false },
		// Escapes and sets still work in the list form.
		{ "*", "x \\*", true },
		{ "y", "x [!x]", true },
	};
	checkMatches( std::begin( cases ), std::end( cases ), true );
}

TEST( StringAlgoTest, MatchIsNotExponential )
{
	// Naive backtracking over the stars would take minutes on this.
	const std::string text( 200, 'a' );
	// The text has no b, so a backtracking matcher would try each way of sharing out the a's among
	// the stars before it could fail. The second call shows that the same pattern does match once
	// a b is there.
	EXPECT_FALSE( StringAlgo::matchSingle( text, "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b" ) );
	EXPECT_TRUE( StringAlgo::matchSingle( text + "b", "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b" ) );
	// The same trap one level up: here "..." plays the part of the star and path elements that of
	// the characters.
	const std::vector<InternedString> path( 100, InternedString( "a" ) );
	EXPECT_FALSE( StringAlgo::match( path, StringAlgo::matchPatternPath( "/.../a/.../a/.../a/.../a/.../a/.../a/.../b" ) ) );
}

TEST( StringAlgoTest, MatchAcceptsTheCommonStringTypes )
{
	const InternedString name( "framesPerSecond" );
	const std::string patterns = "x frame*";
	EXPECT_TRUE( StringAlgo::match( name, patterns ) );
	EXPECT_TRUE( StringAlgo::match( name.string(), "frame*" ) );
	EXPECT_TRUE( StringAlgo::match( std::string_view( "frame" ), std::string_view( patterns ) ) );
	EXPECT_TRUE( StringAlgo::matchSingle( name, std::string( "frames*" ) ) );
	// Views need not be terminated.
	const std::string_view text = std::string_view( "abc" ).substr( 0, 2 );
	// Reading past either view would compare the c of "abc" with the x of "a?x" and fail.
	EXPECT_TRUE( StringAlgo::matchSingle( text, std::string_view( "a?x" ).substr( 0, 2 ) ) );
	// Here reading past the end of the text would find the c and wrongly match.
	EXPECT_FALSE( StringAlgo::matchSingle( text, "abc" ) );
}

TEST( StringAlgoTest, SplitsPatternPaths )
{
	struct Case
	{
		const char *text;
		char separator;
		std::vector<std::string> expected;
	};
	// With '.' as the separator, three dots in a row make a "..." element even when they touch a
	// name, so "a....b" gives a, "..." and b, the fourth dot being a plain separator. With '/' the
	// dots count as "..." only when they are a whole element, so "a..." stays one name. Empty
	// elements are dropped.
	const Case cases[] = {
		{ "a.b.c", '.', { "a", "b", "c" } },
		{ "a", '.', { "a" } },
		{ "", '.', {} },
		{ "a..b", '.', { "a", "b" } },
		{ "...", '.', { "..." } },
		{ "...b", '.', { "...", "b" } },
		{ "a...", '.', { "a", "..." } },
		{ "a...b", '.', { "a", "...", "b" } },
		{ "a....b", '.', { "a", "...", "b" } },
		{ "a.b...c.d", '.', { "a", "b", "...", "c", "d" } },
		{ "p.*", '.', { "p", "*" } },
		{ "/a/b", '/', { "a", "b" } },
		{ "a/b", '/', { "a", "b" } },
		{ "a//b/", '/', { "a", "b" } },
		{ "/", '/', {} },
		{ "", '/', {} },
		{ "/a/.../b", '/', { "a", "...", "b" } },
		{ "/a.../b", '/', { "a...", "b" } },
		{ "/a b/c", '/', { "a b", "c" } },
		{ "a.b", '/', { "a.b" } },
	};
	for( const auto &c : cases )
	{
		const StringAlgo::MatchPatternPath path = StringAlgo::matchPatternPath( c.text, c.separator );
		// Converted to plain strings so that the result can be compared with the table's expected
		// list.
		std::vector<std::string> elements;
		for( const auto &e : path )
		{
			elements.push_back( e.string() );
		}
		EXPECT_EQ( elements, c.expected ) << "text \"" << c.text << "\" separator '" << c.separator << "'";
	}
}

TEST( StringAlgoTest, MatchesPathsAgainstPatternPaths )
{
	struct Case
	{
		const char *path;
		const char *pattern;
		char separator;
		bool expected;
	};
	const Case cases[] = {
		{ "/a/b", "/a/b", '/', true },
		{ "/a/b", "/a", '/', false },
		{ "/a", "/a/b", '/', false },
		{ "/", "/", '/', true },
		{ "/a", "/", '/', false },
		{ "/a/b", "/*/b", '/', true },
		{ "/a/b", "/a/[bc]", '/', true },
		{ "/a/d", "/a/[bc]", '/', false },
		{ "/a/b", "/a/?", '/', true },
		// Elements are single patterns: a space is ordinary.
		{ "/a b", "/a b", '/', true },
		{ "/a", "/a b", '/', false },
		// "..." takes any number of elements, none included.
		{ "/a", "/a/...", '/', true },
		{ "/a/b/c", "/a/...", '/', true },
		{ "/b", "/a/...", '/', false },
		{ "/", "/...", '/', true },
		{ "/c", "/.../c", '/', true },
		{ "/a/b/c", "/.../c", '/', true },
		{ "/a/b/c/d", "/.../c", '/', false },
		{ "/a/b/c", "/a/.../b/c", '/', true },
		{ "/a/x/y/b/c", "/a/.../b/c", '/', true },
		{ "/a/b/c/d", "/a/.../b/c", '/', false },
		{ "/a/b", "/.../.../b", '/', true },
		{ "/x/a/y/a/z", "/.../a/.../a/...", '/', true },
		{ "/x/a/y/z", "/.../a/.../a/...", '/', false },
		{ "/a/x/b", "/a/.../*", '/', true },
		{ "/a", "/a/.../*", '/', false },
		// Plug paths, split at '.'.
		{ "p.x", "p.x", '.', true },
		{ "p.x", "p.*", '.', true },
		{ "p.x.y", "p.*", '.', false },
		{ "p.x.y", "p...", '.', true },
		{ "p", "p...", '.', true },
		{ "p.x.y", "...y", '.', true },
		{ "q.x.y", "p...y", '.', false },
	};
	for( const auto &c : cases )
	{
		// The path and the pattern must be split with the same separator, or their elements would
		// not line up.
		const StringAlgo::MatchPatternPath path = StringAlgo::matchPatternPath( c.path, c.separator );
		const StringAlgo::MatchPatternPath pattern = StringAlgo::matchPatternPath( c.pattern, c.separator );
		EXPECT_EQ( StringAlgo::match( path, pattern ), c.expected ) << "path \"" << c.path << "\" pattern \"" << c.pattern << "\"";
	}
}

TEST( StringAlgoTest, NumericSuffix )
{
	struct Case
	{
		const char *name;
		int defaultValue;
		int expected;
		const char *stem;
	};
	// The rows around 2147483647 test the overflow check at its edge: 214748364 times ten still
	// fits an int, and then a last digit of 7 fits while 8 does not. A minus sign is not part of
	// the number, so "node-3" gives 3 and leaves "node-" as the stem.
	const Case cases[] = {
		{ "node", 1, 1, "node" },
		{ "node3", 1, 3, "node" },
		{ "node007", 1, 7, "node" },
		{ "node0", 1, 0, "node" },
		{ "node5x", 1, 1, "node5x" },
		{ "node-3", 1, 3, "node-" },
		{ "12", -1, 12, "" },
		{ "", 5, 5, "" },
		{ "a214748364", 0, 214748364, "a" },
		{ "a2147483647", 0, INT_MAX, "a" },
		// Values past the largest int saturate.
		{ "a2147483648", 0, INT_MAX, "a" },
		{ "a99999999999999999999999999", 0, INT_MAX, "a" },
		// Leading zeros never overflow.
		{ "a00000000000000000000000001", 0, 1, "a" },
	};
	for( const auto &c : cases )
	{
		// Starts with a value that no row expects, so a call that forgets to write the stem is
		// noticed. Without a numeric suffix the stem is the whole name.
		std::string stem = "unset";
		EXPECT_EQ( StringAlgo::numericSuffix( c.name, c.defaultValue, &stem ), c.expected ) << c.name;
		EXPECT_EQ( stem, c.stem ) << c.name;
		// The stem argument is optional, and leaving it out must not change the number.
		EXPECT_EQ( StringAlgo::numericSuffix( c.name, c.defaultValue ), c.expected ) << c.name;
	}

	// The stem may be written to the string that holds the name, so the digits must be read before
	// the name is overwritten.
	std::string name = "node12";
	EXPECT_EQ( StringAlgo::numericSuffix( name, 0, &name ), 12 );
	EXPECT_EQ( name, "node" );
}

namespace
{

/// Answers from a table, always through a scratch string that each call
/// overwrites, as real providers may.
class TestProvider : public StringAlgo::VariableProvider
{

	public :

		// A value together with whether it is to be substituted again after it has been inserted.
		struct Variable
		{
			std::string value;
			bool recurse;
		};

		TestProvider( int frame = 7 ) : m_frame( frame )
		{
			// The empty key serves "${}", and HOME serves a leading tilde. The rest pair values
			// with and without recursion, including one that refers to itself.
			m_variables = {
				{ "a", { "A", false } },
				{ "b", { "B", false } },
				{ "a_1", { "A1", false } },
				{ "", { "EMPTY", false } },
				{ "HOME", { "/home/me", false } },
				{ "rec", { "${a}-${b}", true } },
				{ "deep", { "<${rec}>", true } },
				{ "norec", { "${a}", false } },
				{ "self", { "x${self}", true } },
				{ "seq", { "img.####.exr", true } },
				{ "tilde", { "~/x", true } },
				{ "escaped", { "\\$a", true } },
				{ "raw", { "#$a\\", false } },
			};
		}

		int frame() const override
		{
			return m_frame;
		}

		const std::string &variable( const boost::string_view &name, bool &recurse ) const override
		{
			// The caller must pass the flag in as false, because an unknown name leaves it
			// untouched.
			EXPECT_FALSE( recurse );
			// This overwrites the string returned by the previous call. While "${a}-${b}" from rec
			// is being expanded, looking up a destroys that text, so substitute() must work on its
			// own copy.
			m_scratch.clear();
			auto it = m_variables.find( std::string( name.data(), name.size() ) );
			if( it != m_variables.end() )
			{
				m_scratch = it->second.value;
				recurse = it->second.recurse;
			}
			return m_scratch;
		}

	private :

		int m_frame;
		std::map<std::string, Variable> m_variables;
		mutable std::string m_scratch;

};

} // namespace

TEST( StringAlgoTest, Substitutes )
{
	using namespace StringAlgo;
	// The mask selects which kinds of substitution apply; the others must leave their characters
	// in the text.
	struct Case
	{
		const char *text;
		unsigned mask;
		std::string expected;
	};
	// An unbraced name runs as far as it can, so "$ab" looks up ab, which is unknown and gives
	// nothing. The result of a tilde variable stays "~/x", since a tilde counts only at the start
	// of the outer text. For self, each lookup adds one x until the depth limit is reached, and
	// the last reference is then left as written, which gives kMaxRecursionDepth + 1 characters
	// before "${self}".
	const Case cases[] = {
		{ "", AllSubstitutions, "" },
		{ "plain text", AllSubstitutions, "plain text" },
		// Frames, padded to the run.
		{ "#", FrameSubstitutions, "7" },
		{ "####", FrameSubstitutions, "0007" },
		{ "f.##.exr", FrameSubstitutions, "f.07.exr" },
		{ "a#b##", FrameSubstitutions, "a7b07" },
		{ "####", AllSubstitutions & ~FrameSubstitutions, "####" },
		// Variables.
		{ "${a}", VariableSubstitutions, "A" },
		{ "$a", VariableSubstitutions, "A" },
		{ "$a.x", VariableSubstitutions, "A.x" },
		{ "$a_1/", VariableSubstitutions, "A1/" },
		{ "${a}b", VariableSubstitutions, "Ab" },
		{ "$ab", VariableSubstitutions, "" },
		{ "x${missing}y", VariableSubstitutions, "xy" },
		{ "${}", VariableSubstitutions, "EMPTY" },
		{ "$", VariableSubstitutions, "$" },
		{ "a$-", VariableSubstitutions, "a$-" },
		{ "x${a", VariableSubstitutions, "x${a" },
		{ "${a}$b", AllSubstitutions & ~VariableSubstitutions, "${a}$b" },
		// Escapes.
		{ "\\$a", AllSubstitutions, "$a" },
		{ "\\#", AllSubstitutions, "#" },
		{ "\\\\$a", AllSubstitutions, "\\A" },
		{ "\\x", AllSubstitutions, "x" },
		{ "a\\", AllSubstitutions, "a\\" },
		{ "\\~", AllSubstitutions, "~" },
		{ "\\$a", AllSubstitutions & ~EscapeSubstitutions, "\\A" },
		// Tilde.
		{ "~/x", TildeSubstitutions, "/home/me/x" },
		{ "~", AllSubstitutions, "/home/me" },
		{ "a~", AllSubstitutions, "a~" },
		{ "~/x", AllSubstitutions & ~TildeSubstitutions, "~/x" },
		// Recursion.
		{ "${rec}", VariableSubstitutions, "A-B" },
		{ "${deep}", VariableSubstitutions, "<A-B>" },
		{ "${norec}", VariableSubstitutions, "${a}" },
		{ "${raw}", AllSubstitutions, "#$a\\" },
		{ "${seq}", AllSubstitutions, "img.0007.exr" },
		{ "${seq}", VariableSubstitutions, "img.####.exr" },
		{ "${escaped}", AllSubstitutions, "$a" },
		{ "${tilde}", AllSubstitutions, "~/x" },
		{ "${self}", VariableSubstitutions, std::string( kMaxRecursionDepth + 1, 'x' ) + "${self}" },
		// Everything at once, and nothing at all.
		{ "~/$a/${b}.###.\\#", AllSubstitutions, "/home/me/A/B.007.#" },
		{ "~/$a/${b}.###.\\#", NoSubstitutions, "~/$a/${b}.###.\\#" },
	};

	const TestProvider provider;
	for( const auto &c : cases )
	{
		EXPECT_EQ( substitute( c.text, provider, c.mask ), c.expected ) << "text \"" << c.text << "\" mask " << c.mask;
	}
}

namespace
{

/// Serves a variable "a" that refers to itself eight times and a plain
/// variable "big" of a mebibyte, and throws "runaway" once it has handed out
/// twice as much text as the longest result may hold: with these values, a
/// substitution that stops at the bound never needs that much, and one that
/// does not stop fails quickly instead of exhausting memory.
class BoundedProvider : public StringAlgo::VariableProvider
{

	public :

		int frame() const override
		{
			return 1;
		}

		const std::string &variable( const boost::string_view &name, bool &recurse ) const override
		{
			// Static because the function returns a reference, which must outlive the call.
			static const std::string none;
			const bool self = name == "a";
			const bool big = name == "big";
			EXPECT_TRUE( self || big ) << name;
			recurse = self;
			const std::string &value = self ? m_self : big ? m_big : none;
			// Counted before the value is returned, so the call that crosses the limit throws
			// instead of handing out more text.
			m_handedOut += value.size();
			if( m_handedOut > 2 * StringAlgo::kMaxSubstitutionSize )
			{
				throw Exception( "runaway" );
			}
			return value;
		}

	private :

		// Each level of recursion multiplies the references by eight, so the size bound has to
		// stop the growth long before the depth limit would.
		const std::string m_self = "$a$a$a$a$a$a$a$a";
		const std::string m_big = std::string( 1 << 20, 'x' );
		// Mutable because variable() is const. Each substitution in the test gets a new provider,
		// so the count starts at zero.
		mutable size_t m_handedOut = 0;

};

std::string repeated( const std::string &text, size_t count )
{
	std::string result;
	for( size_t i = 0; i < count; ++i )
	{
		result += text;
	}
	return result;
}

} // namespace

TEST( StringAlgoTest, SubstitutionResultsAreBounded )
{
	const size_t limit = StringAlgo::kMaxSubstitutionSize;
	// Must equal the length of the provider's "big" value, or the text below would not expand to
	// exactly the limit.
	const size_t bigSize = 1 << 20;
	// Exactly as long as the bound allows.
	const std::string longest = repeated( "${big}", limit / bigSize ) + std::string( limit % bigSize, 'x' );
	const std::string tooLong = "Substitution result longer than " + std::to_string( limit ) + " bytes: does a variable refer to itself?";

	struct Case
	{
		const char *name;
		std::string text;
		/// Empty for a result of `limit` characters "x".
		std::string error;
	};
	const Case cases[] = {
		{ "self reference", "$a", tooLong },
		{ "longest", longest, "" },
		{ "a byte too long, as text", longest + "x", tooLong },
		{ "a variable too long", longest + "${big}", tooLong },
	};
	for( const auto &c : cases )
	{
		SCOPED_TRACE( c.name );
		if( !c.error.empty() )
		{
			// The text is compared as well as the type, since the provider's "runaway" is also an
			// Exception and would otherwise pass for the expected error.
			EXPECT_THROWS_WITH_TEXT( Exception, [&] { StringAlgo::substitute( c.text, BoundedProvider(), StringAlgo::AllSubstitutions ); }, c.error );
			continue;
		}
		const std::string result = StringAlgo::substitute( c.text, BoundedProvider(), StringAlgo::AllSubstitutions );
		// Compared inside EXPECT_TRUE so that a failure prints the size and not two very long
		// strings.
		EXPECT_TRUE( result == std::string( limit, 'x' ) ) << "a result of " << result.size() << " bytes";
	}
}

TEST( StringAlgoTest, FramePadding )
{
	struct Case
	{
		int frame;
		const char *text;
		const char *expected;
	};
	// The sign counts towards the width, so -3 in four places is "-003". A number wider than its
	// run is written in full and not cut. INT_MIN has no positive counterpart in an int, so
	// negating it to print the digits would overflow.
	const Case cases[] = {
		{ -3, "#", "-3" },
		{ -3, "####", "-003" },
		{ 0, "###", "000" },
		{ 12345, "##", "12345" },
		{ INT_MIN, "#", "-2147483648" },
		{ 1, "############", "000000000001" },
	};
	for( const auto &c : cases )
	{
		EXPECT_EQ( StringAlgo::substitute( c.text, TestProvider( c.frame ), StringAlgo::FrameSubstitutions ), c.expected ) << c.frame;
	}
}

namespace
{

// The grouping string holds the byte value 3, not the digit, and asks for groups of three. A
// stream using this facet would print 1234567 as 1,234,567.
struct GroupingNumpunct : std::numpunct<char>
{
	char do_thousands_sep() const override { return ','; }
	std::string do_grouping() const override { return "\3"; }
};

} // namespace

TEST( StringAlgoTest, FramesIgnoreTheGlobalLocale )
{
	// The locale takes ownership of the facet, so it is not deleted here.
	const std::locale previous = std::locale::global( std::locale( std::locale::classic(), new GroupingNumpunct ) );
	const std::string result = StringAlgo::substitute( "#######", TestProvider( 1234567 ), StringAlgo::AllSubstitutions );
	// Restored before the check so that the failure message and later tests do not use the
	// grouping locale.
	std::locale::global( previous );
	EXPECT_EQ( result, "1234567" );
}

TEST( StringAlgoTest, HasSubstitutions )
{
	struct Case
	{
		const char *text;
		bool expected;
	};
	// Braces need a dollar sign before them, and a tilde counts only at the start, so "a{b}" and
	// "a~" need no substitution.
	const Case cases[] = {
		{ "", false },
		{ "plain text", false },
		{ "a{b}", false },
		{ "a~", false },
		{ "a#", true },
		{ "$x", true },
		{ "${x}", true },
		{ "a\\b", true },
		{ "~/x", true },
	};
	const TestProvider provider;
	for( const auto &c : cases )
	{
		EXPECT_EQ( StringAlgo::hasSubstitutions( c.text ), c.expected ) << c.text;
		if( !c.expected )
		{
			// Callers skip substitution on this answer, so it must be safe.
			EXPECT_EQ( StringAlgo::substitute( c.text, provider, StringAlgo::AllSubstitutions ), c.text );
		}
	}
}
