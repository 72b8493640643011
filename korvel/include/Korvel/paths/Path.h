#pragma once

#include "Korvel/graph/TypeIds.h"
#include "Korvel/paths/PathFilter.h"

#include "Tavrix/InternedString.h"
#include "Tavrix/RunTimeTyped.h"

#include "boost/signals2/connection.hpp"
#include "boost/signals2/signal.hpp"

#include <memory>
#include <string>
#include <vector>

namespace Korvel
{

/// A cursor into a browsable hierarchy: a root ("/" for an absolute path, ""
/// for a relative one) and the names below it, outermost first. The item a
/// path locates reports properties by name and lists its children, which an
/// optional filter prunes. Editing the names moves the cursor and emits
/// `pathChangedSignal()`, so that whatever shows the path can follow it.
///
/// The base class is a plain hierarchy of names without children;
/// subclasses map it onto something real (the file system, a scene) through
/// the virtual operations.
///
/// Not thread-safe: a path is used by one thread at a time.
class Path : public Tavrix::RunTimeTyped
{

	public :

		using Names = std::vector<Tavrix::InternedString>;

		explicit Path( PathFilterPtr filter = nullptr );
		/// The path written as text, split as `setFromString` does.
		explicit Path( const std::string &path, PathFilterPtr filter = nullptr );
		/// Throws when one of `names` is not a valid name (`checkName`). The
		/// root is taken as it is.
		Path( const Names &names, const Tavrix::InternedString &root = "/", PathFilterPtr filter = nullptr );
		~Path() override;

		KORVEL_DECLARE_RUNTIMETYPED( Path, Tavrix::RunTimeTyped )

	public :

		using PathChangedSignal = boost::signals2::signal<void ( Path * )>;

		/// @name Queries
		////////////////////////////////////////////////////////////////////
		/// @{
		const Tavrix::InternedString &root() const;
		const Names &names() const;
		/// No names and a root of "".
		bool isEmpty() const;
		/// The root followed by the names joined with "/": "/a/b" or "a/b".
		std::string string() const;
		/// Equal types, roots and names; the filters are not compared.
		bool operator == ( const Path &other ) const;
		bool operator != ( const Path &other ) const;
		/// @}

		/// @name The item
		////////////////////////////////////////////////////////////////////
		/// @{
		/// Whether the path locates an item. The base class: any path that
		/// is not empty.
		virtual bool isValid() const;
		/// Whether the item can have no children. The base class: false.
		virtual bool isLeaf() const;
		/// Appends the names of the properties the item has; the base class
		/// has "name" (the last name) and "fullName" (`string()`).
		virtual void propertyNames( std::vector<Tavrix::InternedString> &names ) const;
		/// The value of a property, or null when the item has none of that
		/// name.
		virtual Tavrix::ConstRunTimeTypedPtr property( const Tavrix::InternedString &name ) const;
		/// A new path of the same class, names, root and (shared) filter.
		virtual boost::intrusive_ptr<Path> copy() const;
		/// A copy without the last name, or null when there are no names.
		boost::intrusive_ptr<Path> parent() const;
		/// Appends the children of the item, with the filter applied.
		void children( std::vector<boost::intrusive_ptr<Path>> &children ) const;
		/// @}

		/// @name Editing
		////////////////////////////////////////////////////////////////////
		/// Each operation emits `pathChangedSignal()` after a change, and
		/// nothing when it changes nothing. Operations that throw change
		/// nothing.
		/// @{
		/// Splits the text at "/", dropping empty parts; the root is "/"
		/// when the text begins with "/".
		void setFromString( const std::string &path );
		/// Takes the root and names of `path`, not its filter.
		void setFromPath( const Path *path );
		void append( const Tavrix::InternedString &name );
		void set( std::size_t index, const Tavrix::InternedString &name );
		/// Replaces the names in [begin, end) with `names`, whose count may
		/// differ; `begin` may be the end of the names, to append.
		void set( std::size_t begin, std::size_t end, const Names &names );
		void remove( std::size_t index );
		/// Removes the names in [begin, end), emitting even when the range
		/// is empty.
		void remove( std::size_t begin, std::size_t end );
		/// Removes trailing names until the path is valid or has no names,
		/// emitting once when it removed any.
		void truncateUntilValid();
		/// @}

		/// @name Filtering
		////////////////////////////////////////////////////////////////////
		/// @{
		/// Replaces the filter (which may be null) and emits the signal;
		/// the same filter again does nothing. While the signal exists, the
		/// filter's changes are passed on as changes of the path.
		void setFilter( PathFilterPtr filter );
		PathFilter *getFilter();
		const PathFilter *getFilter() const;
		/// @}

		/// Created on the first call: paths that nobody watches make no
		/// connections to their filters.
		PathChangedSignal &pathChangedSignal();
		bool havePathChangedSignal() const;

	protected :

		/// Appends the unfiltered children. The base class has none.
		virtual void doChildren( std::vector<boost::intrusive_ptr<Path>> &children ) const;
		/// Called once, right after the signal was created. The base class
		/// connects the filter; overrides call it.
		virtual void pathChangedSignalCreated();

		/// Throws unless `name` is a valid name: not empty, without "/".
		void checkName( const Tavrix::InternedString &name ) const;
		void emitPathChanged();
		void filterChanged();

		/// The filter itself, for subclasses to share with the paths they
		/// make.
		const PathFilterPtr &sharedFilter() const;

	private :

		void connectFilter();
		/// Throws unless [begin, end) lies within the names, where `begin`
		/// may be the end itself when `beginMayBeEnd` is true.
		void checkRange( std::size_t begin, std::size_t end, bool beginMayBeEnd ) const;

		Tavrix::InternedString m_root;
		Names m_names;
		PathFilterPtr m_filter;
		std::unique_ptr<PathChangedSignal> m_pathChangedSignal;
		boost::signals2::connection m_filterChangedConnection;

};

TAVRIX_DECLARE_PTR( Path )

} // namespace Korvel
