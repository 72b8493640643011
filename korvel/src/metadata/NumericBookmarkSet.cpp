#include "Korvel/metadata/NumericBookmarkSet.h"

#include "Korvel/graph/ScriptNode.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/metadata/MetadataAlgo.h"

#include "Tavrix/Exception.h"

#include "boost/bind/bind.hpp"

using namespace Korvel;
using namespace Tavrix;

NumericBookmarkSet::NumericBookmarkSet( ScriptNodePtr script, int bookmark )
	:	m_script( std::move( script ) ), m_bookmark( 0 )
{
	// Bound to this set, which is trackable, so the connection ends with it.
	Metadata::nodeValueChangedSignal().connect(
		boost::bind( &NumericBookmarkSet::metadataChanged, this, boost::placeholders::_2, boost::placeholders::_3 )
	);
	setBookmark( bookmark );
}

NumericBookmarkSet::~NumericBookmarkSet()
{
}

void NumericBookmarkSet::setBookmark( int bookmark )
{
	if( bookmark < 1 || bookmark > 9 )
	{
		throw Exception( "Bookmark number must be between 1 and 9 (inclusive)." );
	}
	if( bookmark == m_bookmark )
	{
		return;
	}
	m_bookmark = bookmark;
	updateNode();
}

int NumericBookmarkSet::getBookmark() const
{
	return m_bookmark;
}

std::size_t NumericBookmarkSet::size() const
{
	return m_node ? 1 : 0;
}

RunTimeTyped *NumericBookmarkSet::member( std::size_t /* index */ )
{
	return m_node.get();
}

const RunTimeTyped *NumericBookmarkSet::member( std::size_t /* index */ ) const
{
	return m_node.get();
}

bool NumericBookmarkSet::contains( const RunTimeTyped *object ) const
{
	return m_node && object == m_node.get();
}

void NumericBookmarkSet::updateNode()
{
	NodePtr newNode = MetadataAlgo::getNumericBookmark( m_script.get(), m_bookmark );
	if( newNode == m_node )
	{
		return;
	}

	if( m_node )
	{
		// The set may have been the old holder's last owner: it lives until
		// its removal has been announced.
		NodePtr oldNode = std::move( m_node );
		memberRemovedSignal()( this, oldNode.get() );
	}

	if( newNode )
	{
		m_node = newNode;
		memberAddedSignal()( this, newNode.get() );
	}
}

void NumericBookmarkSet::metadataChanged( InternedString key, Node * /* node */ )
{
	// The node is not looked at: a change on any node or type may change
	// which node of our script holds the bookmark, so the script is asked
	// again, and only a change of holder is announced.
	if( MetadataAlgo::numericBookmarkAffectedByChange( key ) )
	{
		updateNode();
	}
}
