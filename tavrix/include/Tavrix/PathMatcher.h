#pragma once

#include "Tavrix/InternedString.h"

#include "boost/intrusive_ptr.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace Tavrix
{

class MurmurHash;

namespace Detail
{

class PathMatcherNode;

} // namespace Detail

/// A set of paths, each a sequence of names, that answers for any path
/// whether the set holds it, an ancestor of it or a descendant of it.
/// Elements of the paths in the set may be wildcards: a glob pattern
/// (`StringAlgo::matchSingle` syntax: any element holding one of `*`, `?`,
/// `[` or `\`) matches one name, and the element "..." matches any number of
/// names, none included. Other elements match only the same name.
///
/// Paths may also be given as text, "/a/b", split at "/" (empty elements are
/// dropped, so "/" and "" are the root path, the empty sequence).
///
/// The set is stored as a tree of path elements. Copies share the tree and
/// copy only the parts that a change touches, so copying is cheap, and const
/// operations on a matcher and its copies may run on many threads at once.
/// A single matcher is not to be changed while another thread uses it.
class PathMatcher
{

	public :

		/// The bits of the result of `match`.
		enum Result
		{
			NoMatch = 0,
			/// A path below the one asked about matches a path of the set.
			DescendantMatch = 1,
			/// The path itself matches a path of the set.
			ExactMatch = 2,
			/// A path above the one asked about matches a path of the set.
			AncestorMatch = 4,
			EveryMatch = DescendantMatch | ExactMatch | AncestorMatch
		};

		PathMatcher();
		/// The set of the paths given as text.
		explicit PathMatcher( const std::vector<std::string> &paths );
		PathMatcher( const PathMatcher &other );
		PathMatcher( PathMatcher &&other ) noexcept;
		PathMatcher &operator = ( const PathMatcher &other );
		PathMatcher &operator = ( PathMatcher &&other ) noexcept;
		~PathMatcher();

		/// Adds a path, returning false when the set already held it.
		bool addPath( const std::vector<InternedString> &path );
		bool addPath( const std::string &path );
		/// Removes a path, returning false when the set did not hold it.
		/// Wildcard elements are removed as the text they are: removing
		/// "/a/*" removes that pattern, not the paths it matches.
		bool removePath( const std::vector<InternedString> &path );
		bool removePath( const std::string &path );
		/// Adds every path of `paths`, returning true when any was new.
		bool addPaths( const PathMatcher &paths );

		/// The bitwise or of the `Result` bits that hold for `path`, whose
		/// elements are plain names (they are never taken as wildcards).
		/// `DescendantMatch` is given whenever the set holds a longer path
		/// whose leading elements match `path`, without checking that its
		/// further wildcard elements could match any name at all.
		unsigned match( const std::vector<InternedString> &path ) const;
		unsigned match( const std::string &path ) const;

		bool isEmpty() const;
		/// The number of paths in the set.
		size_t size() const;
		/// Appends the paths of the set as text ("/a/b", the root path as
		/// "/"), each parent before its children and siblings in the
		/// alphabetical order of their text.
		void paths( std::vector<std::string> &paths ) const;
		void clear();

		/// Equal when both hold the same paths.
		bool operator == ( const PathMatcher &other ) const;
		bool operator != ( const PathMatcher &other ) const { return !( *this == other ); }

	private :

		using NodePtr = boost::intrusive_ptr<Detail::PathMatcherNode>;

		friend void murmurHashAppend( MurmurHash &h, const PathMatcher &matcher );
		friend size_t memoryUsage( const PathMatcher &matcher );

		/// Null for the empty set.
		NodePtr m_root;
		size_t m_size;

};

/// Appends the set to the hash in a canonical order (by the text of the
/// elements), so that equal sets hash equally whatever order their paths
/// were added in.
void murmurHashAppend( MurmurHash &h, const PathMatcher &matcher );

/// The bytes taken by the matcher and its tree, counting shared parts of the
/// tree in full.
size_t memoryUsage( const PathMatcher &matcher );

} // namespace Tavrix
