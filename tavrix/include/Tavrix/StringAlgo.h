#pragma once

#include "Tavrix/InternedString.h"

#include "boost/utility/string_view.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Tavrix
{

/// Text algorithms shared by the whole system: glob matching of names and of
/// paths, numeric suffixes of names and the substitution of frame numbers
/// and variables into text.
namespace StringAlgo
{

/// \name Glob matching
///
/// A pattern is matched against the whole text, left to right, and case
/// counts:
///
/// - `*` matches any run of characters, also none. A run of two or more
///   stars at the very end of a pattern needs at least one character left to
///   match, so "a**" does not match "a" (while "a*" does).
/// - `?` matches any one character.
/// - `[...]` matches one character of the set, never the end of the text.
///   A `!` right after the `[` negates the set. The members run up to the
///   first `]`; a `]` in the first member position closes the set at once,
///   so "[]" is an empty set and "[!]" matches any one character. `x-y` is
///   the range of characters from x to y, compared as signed 8-bit values; a
///   `-` that is the first member or the last one before the `]` stands for
///   itself. A range whose ends are reversed holds nothing, but its first
///   character was read as a member before the `-` was: "[z-a]" matches
///   "z" and nothing else. A backslash inside a set is an ordinary member.
///   A set without its closing `]` never matches.
/// - `\` makes the next pattern character literal; a `\` at the end of the
///   pattern never matches.
/// - Every other character matches itself.
///
/// The matchers never allocate and run in time proportional to the product
/// of the text and pattern lengths at worst (no exponential backtracking).
//@{

/// Matches `text` against a space-separated list of patterns and returns
/// true when any one of them matches. The list is split at runs of spaces,
/// except that a space escaped with `\` or inside a `[...]` set belongs to
/// its pattern. An empty list has no patterns and matches nothing; a list
/// that begins with a space begins with an empty pattern, which matches
/// only the empty text; trailing spaces add no pattern. The `std::string`
/// form also takes an `InternedString` text, without copying it.
bool match( std::string_view text, std::string_view patterns );
inline bool match( const std::string &text, const std::string &patterns ) { return match( std::string_view( text ), std::string_view( patterns ) ); }
inline bool match( const char *text, const char *patterns ) { return match( std::string_view( text ), std::string_view( patterns ) ); }

/// Matches `text` against one pattern, in which a space is an ordinary
/// character. The empty pattern matches only the empty text.
bool matchSingle( std::string_view text, std::string_view pattern );
inline bool matchSingle( const std::string &text, const std::string &pattern ) { return matchSingle( std::string_view( text ), std::string_view( pattern ) ); }
inline bool matchSingle( const char *text, const char *pattern ) { return matchSingle( std::string_view( text ), std::string_view( pattern ) ); }

//@}

/// \name Path matching
///
/// A pattern path is a path whose elements are glob patterns (each matched
/// with `matchSingle`, so a space is ordinary there) and where the element
/// "..." matches any number of path elements, none included.
//@{

using MatchPattern = InternedString;
using MatchPatternPath = std::vector<MatchPattern>;

/// Splits a pattern text into a pattern path at `separator`. Empty elements
/// are dropped, so "/a/b", "a/b" and "a//b/" all give { a, b } and "" and
/// "/" give the empty path. With '.' as separator a run of three dots is the
/// "..." element wherever it stands: "a...b" gives { a, ..., b } and
/// "...b" gives { ..., b }; further dots that follow it separate as usual.
MatchPatternPath matchPatternPath( const std::string &patternPath, char separator = '/' );

/// Returns true when `path` matches `patternPath` element by element, with
/// "..." elements matching any number of path elements.
bool match( const std::vector<InternedString> &path, const MatchPatternPath &patternPath );

//@}

/// Returns the value of the decimal digits that end `name`, or
/// `defaultValue` when it ends in no digit, and sets `stem` (when given) to
/// the name without those digits. Leading zeros count for nothing ("node007"
/// gives 7 and the stem "node"). A run of digits whose value exceeds the
/// largest int gives that largest int (2147483647) rather than overflowing;
/// the stem is still the name without the whole run. `stem` may point at
/// `name` itself.
int numericSuffix( const std::string &name, int defaultValue, std::string *stem = nullptr );

/// \name Substitutions
///
/// The kinds of substitution, bits of the mask that `substitute` takes:
///
/// - `FrameSubstitutions`: each run of `#` becomes the provider's frame
///   number in decimal, zero-padded to the length of the run as printf's
///   "%0*d" does (the width counts a minus sign: frame -3 with "####" gives
///   "-003"); a frame with more digits than the run is written whole.
/// - `VariableSubstitutions`: `${name}` and `$name` become the provider's
///   text for the variable. `$name` takes the longest run of ASCII letters,
///   digits and underscores after the `$`; a `$` followed by none of those
///   (or by nothing) stays as it is. `${name}` takes everything up to the
///   next `}`, so "${}" asks for the empty name; a `${` without a closing
///   `}` is kept literally, to the end of the text.
/// - `EscapeSubstitutions`: `\` makes the next character literal (it is
///   written without the backslash and never substituted); a `\` at the end
///   of the text stays.
/// - `TildeSubstitutions`: a `~` at the start of the text becomes the
///   provider's text for the variable "HOME"; a `~` anywhere else is kept.
///
/// A kind whose bit is clear leaves its syntax as ordinary text.
//@{

enum Substitutions : unsigned
{
	NoSubstitutions = 0,
	FrameSubstitutions = 1,
	VariableSubstitutions = 2,
	EscapeSubstitutions = 4,
	TildeSubstitutions = 8,
	AllSubstitutions = FrameSubstitutions | VariableSubstitutions | EscapeSubstitutions | TildeSubstitutions
};

/// How deep the value of a variable that asks for recursion is expanded
/// again. The value of such a variable is substituted with the same mask
/// (without the tilde, which only concerns the start of the original text),
/// and so on for the variables it refers to, down to this depth; at the
/// bound a value is inserted as it stands. A variable that refers to itself
/// thus expands a bounded number of times instead of without end.
constexpr int kMaxRecursionDepth = 8;

/// The longest result that `substitute` gives, in bytes; past it,
/// `substitute` throws `Tavrix::Exception`. The depth bound ends a variable
/// that refers to itself, but not its growth: a value that refers to itself
/// n times is repeated n to the power of the depth times, so that sixteen
/// bytes ask for hundreds of megabytes. The bound lies far above any file
/// name, path or expression that a text holds, so that no real result
/// meets it.
constexpr size_t kMaxSubstitutionSize = 32 * 1024 * 1024;

/// Gives `substitute` its frame number and variable texts.
class VariableProvider
{

	public :

		/// The frame number that runs of `#` become.
		virtual int frame() const = 0;
		/// The text that a reference to the variable `name` becomes (empty
		/// for an unknown variable). The returned reference need only stay
		/// valid until the next call on this provider. Set `recurse` to true
		/// when the text may itself contain substitutions to expand; it is
		/// false on entry.
		virtual const std::string &variable( const boost::string_view &name, bool &recurse ) const = 0;

		virtual ~VariableProvider();

};

/// Returns true when `text` contains any syntax that `substitute` might
/// replace with a full mask: `#`, `$`, `\`, or a leading `~`. Texts without
/// it come out of `substitute` unchanged, so callers can skip the work.
bool hasSubstitutions( std::string_view text );

/// Returns `text` with the substitutions selected by the mask (a
/// combination of `Substitutions` bits) done. Numbers are written in the
/// classic "C" form whatever the global locale. A mask of 0 returns the text
/// unchanged. Throws `Tavrix::Exception` for a result longer than
/// `kMaxSubstitutionSize`.
std::string substitute( std::string_view text, const VariableProvider &provider, unsigned substitutions );

//@}

} // namespace StringAlgo

} // namespace Tavrix
