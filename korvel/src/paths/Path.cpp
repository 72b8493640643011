/*
 * Holds a location as a root and a list of names, and notifies listeners when these or the filter
 * change. Text is split into names on the way in and joined again by string(). Edits end in
 * emitPathChanged(), which does nothing until pathChangedSignal() has created the signal; the
 * filter's own changes are followed only from then on too. children() gathers what doChildren()
 * supplies and passes it through the filter.
 */
#include "Korvel/paths/Path.h"

#include "Korvel/graph/private/ArgumentCheck.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "boost/bind/bind.hpp"

#include <algorithm>

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( Path );

namespace
{

const InternedString g_namePropertyName( "name" );
const InternedString g_fullNamePropertyName( "fullName" );

[[noreturn]] void throwIndexOutOfRange()
{
	throw Exception( "Index out of range" );
}

/// The root and names that `path` is written as.
void split( const std::string &path, InternedString &root, Path::Names &names )
{
	root = !path.empty() && path[0] == '/' ? "/" : "";
	names.clear();
	std::string::size_type start = 0;
	while( start < path.size() )
	{
		std::string::size_type slash = path.find( '/', start );
		if( slash == std::string::npos )
		{
			slash = path.size();
		}
		// Empty pieces are skipped, so "/a//b/" gives the root "/" and the names "a" and "b".
		if( slash > start )
		{
			names.emplace_back( std::string_view( path.data() + start, slash - start ) );
		}
		start = slash + 1;
	}
}

} // namespace

Path::Path( PathFilterPtr filter )
{
	setFilter( std::move( filter ) );
}

Path::Path( const std::string &path, PathFilterPtr filter )
{
	setFromString( path );
	setFilter( std::move( filter ) );
}

Path::Path( const Names &names, const InternedString &root, PathFilterPtr filter )
	:	m_root( root ), m_names( names )
{
	// These names did not come through split(), so they are checked here: a '/' inside one would
	// make string() read back as different names.
	for( const auto &name : m_names )
	{
		checkName( name );
	}
	setFilter( std::move( filter ) );
}

Path::~Path()
{
	// The connection goes before the filter, so that a filter kept alive
	// elsewhere never calls back into a path being destroyed.
	m_filterChangedConnection.disconnect();
}

const InternedString &Path::root() const
{
	return m_root;
}

const Path::Names &Path::names() const
{
	return m_names;
}

bool Path::isEmpty() const
{
	// A root alone, as in "/", is not empty.
	return m_names.empty() && m_root.string().empty();
}

std::string Path::string() const
{
	size_t size = m_root.size();
	for( const auto &name : m_names )
	{
		size += name.size() + 1;
	}

	std::string result;
	result.reserve( size );
	result += m_root.string();
	for( auto it = m_names.begin(); it != m_names.end(); ++it )
	{
		// The root brings its own slash: "/" with "a" and "b" gives "/a/b", and an empty root
		// gives "a/b".
		if( it != m_names.begin() )
		{
			result += '/';
		}
		result += it->string();
	}
	return result;
}

bool Path::operator == ( const Path &other ) const
{
	// The filter plays no part in equality.
	return typeId() == other.typeId() && m_root == other.m_root && m_names == other.m_names;
}

bool Path::operator != ( const Path &other ) const
{
	return !( *this == other );
}

bool Path::isValid() const
{
	return !isEmpty();
}

bool Path::isLeaf() const
{
	return false;
}

void Path::propertyNames( std::vector<InternedString> &names ) const
{
	names.push_back( g_namePropertyName );
	names.push_back( g_fullNamePropertyName );
}

ConstRunTimeTypedPtr Path::property( const InternedString &name ) const
{
	if( name == g_namePropertyName )
	{
		return new StringData( m_names.empty() ? std::string() : m_names.back().string() );
	}
	if( name == g_fullNamePropertyName )
	{
		return new StringData( string() );
	}
	return nullptr;
}

PathPtr Path::copy() const
{
	// The filter is shared, not duplicated, and the copy starts without a signal, so listeners do
	// not carry over.
	return new Path( m_names, m_root, m_filter );
}

PathPtr Path::parent() const
{
	// The parent of "/a" is "/", which has no parent itself.
	if( m_names.empty() )
	{
		return nullptr;
	}
	PathPtr result = copy();
	result->m_names.pop_back();
	return result;
}

void Path::children( std::vector<PathPtr> &children ) const
{
	doChildren( children );
	if( m_filter )
	{
		// The whole vector is filtered, including anything the caller had already put in it.
		m_filter->filter( children );
	}
}

void Path::setFromString( const std::string &path )
{
	InternedString root;
	Names names;
	split( path, root, names );
	// Compared after splitting, so setting "/a//b" on a path that is "/a/b" notifies nobody.
	if( root == m_root && names == m_names )
	{
		return;
	}
	m_root = root;
	m_names.swap( names );
	emitPathChanged();
}

void Path::setFromPath( const Path *path )
{
	Detail::throwIfNull( path, "Path::setFromPath", "path" );
	if( path->m_root == m_root && path->m_names == m_names )
	{
		return;
	}
	m_root = path->m_root;
	m_names = path->m_names;
	emitPathChanged();
}

void Path::append( const InternedString &name )
{
	checkName( name );
	m_names.push_back( name );
	emitPathChanged();
}

void Path::set( size_t index, const InternedString &name )
{
	if( index >= m_names.size() )
	{
		throwIndexOutOfRange();
	}
	if( m_names[index] == name )
	{
		return;
	}
	checkName( name );
	m_names[index] = name;
	emitPathChanged();
}

void Path::set( size_t begin, size_t end, const Names &names )
{
	// The end is exclusive, and an empty range inserts: on a/b/c, (1, 2) with x, y gives a/x/y/c,
	// while (1, 1) with x gives a/x/b/c. A begin equal to the size appends.
	checkRange( begin, end, /* beginMayBeEnd = */ true );
	// Checked before anything changes, so that a bad name leaves the path
	// as it was, rather than holding a name no other edit would let in.
	for( const auto &name : names )
	{
		checkName( name );
	}

	const size_t count = end - begin;
	if( count == names.size() && std::equal( names.begin(), names.end(), m_names.begin() + begin ) )
	{
		return;
	}

	if( count == names.size() )
	{
		std::copy( names.begin(), names.end(), m_names.begin() + begin );
	}
	else
	{
		m_names.erase( m_names.begin() + begin, m_names.begin() + end );
		m_names.insert( m_names.begin() + begin, names.begin(), names.end() );
	}
	emitPathChanged();
}

void Path::remove( size_t index )
{
	if( index >= m_names.size() )
	{
		throwIndexOutOfRange();
	}
	m_names.erase( m_names.begin() + index );
	emitPathChanged();
}

void Path::remove( size_t begin, size_t end )
{
	checkRange( begin, end, /* beginMayBeEnd = */ false );
	m_names.erase( m_names.begin() + begin, m_names.begin() + end );
	emitPathChanged();
}

void Path::truncateUntilValid()
{
	if( m_names.empty() )
	{
		return;
	}

	bool removed = false;
	// Names are popped directly rather than through remove(), so listeners hear once, after the
	// last step, and never see a path in between. The loop also ends when no names are left, even
	// if the root alone is not valid.
	while( !isValid() )
	{
		m_names.pop_back();
		removed = true;
		if( m_names.empty() )
		{
			break;
		}
	}

	if( removed )
	{
		emitPathChanged();
	}
}

void Path::setFilter( PathFilterPtr filter )
{
	if( filter == m_filter )
	{
		return;
	}

	// The old connection must go before the filter is replaced, or the old filter's changes would
	// still reach this path.
	if( m_pathChangedSignal )
	{
		m_filterChangedConnection.disconnect();
	}
	m_filter = std::move( filter );
	if( m_pathChangedSignal )
	{
		connectFilter();
	}

	emitPathChanged();
}

PathFilter *Path::getFilter()
{
	return m_filter.get();
}

const PathFilter *Path::getFilter() const
{
	return m_filter.get();
}

Path::PathChangedSignal &Path::pathChangedSignal()
{
	if( !m_pathChangedSignal )
	{
		m_pathChangedSignal = std::make_unique<PathChangedSignal>();
		// Connects a filter that was set before anyone asked for the signal; setFilter() connects
		// those set later.
		pathChangedSignalCreated();
	}
	return *m_pathChangedSignal;
}

bool Path::havePathChangedSignal() const
{
	return static_cast<bool>( m_pathChangedSignal );
}

void Path::doChildren( std::vector<PathPtr> & ) const
{
}

void Path::pathChangedSignalCreated()
{
	connectFilter();
}

void Path::checkName( const InternedString &name ) const
{
	if( name.string().find( '/' ) != std::string::npos )
	{
		throw Exception( "Path name contains '/'." );
	}
	if( name.string().empty() )
	{
		throw Exception( "Path name is empty." );
	}
}

void Path::emitPathChanged()
{
	if( m_pathChangedSignal )
	{
		( *m_pathChangedSignal )( this );
	}
}

void Path::filterChanged()
{
	emitPathChanged();
}

const PathFilterPtr &Path::sharedFilter() const
{
	return m_filter;
}

void Path::connectFilter()
{
	if( m_filter )
	{
		m_filterChangedConnection = m_filter->changedSignal().connect( boost::bind( &Path::filterChanged, this ) );
	}
}

void Path::checkRange( size_t begin, size_t end, bool beginMayBeEnd ) const
{
	const size_t size = m_names.size();
	// With three names, a begin of 3 passes only when beginMayBeEnd is true, whereas an end of 3
	// is allowed in both cases.
	if( ( beginMayBeEnd ? begin > size : begin >= size ) || end > size )
	{
		throwIndexOutOfRange();
	}
	// Keeps the unsigned end - begin in set() from wrapping round to a huge count.
	if( end < begin )
	{
		throw Exception( "Range end is before range begin" );
	}
}
