/*
 * Drives plug values over time from curves of keys, where a curve is a plug whose "out" child
 * feeds the animated plug. Acquire connects a plug to a curve, adding an Animation node beside the
 * plug's node when none serves it yet; hash and compute then evaluate the curve at the context's
 * time. Edits to keys held by a curve run as undoable actions that finish by dirtying "out". A
 * curve maps times to keys and a key points back at its curve with a raw pointer, so the map
 * entry, the key's own time and that pointer have to change together.
 */
#include "Korvel/nodes/Animation.h"

#include "Korvel/computation/Context.h"
#include "Korvel/graph/Action.h"
#include "Korvel/graph/private/ArgumentCheck.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Exception.h"

#include <cmath>
#include <iterator>
#include <limits>

using namespace Korvel;
using namespace Tavrix;

// The curve plug is registered before the node that holds curves.
namespace
{
const TypeDescription<Animation::CurvePlug> g_curvePlugTypeDescription;
}
KORVEL_DEFINE_RUNTIMETYPED( Animation );

namespace
{

// A NaN is neither less nor greater than another number, so as a map key it would pass for equal
// to any time and break the curve's ordering. Infinite times are accepted.
void checkTime( float time )
{
	if( std::isnan( time ) )
	{
		throw InvalidArgumentException( "Key time must not be NaN" );
	}
}

/// The far end of the input chain of `plug`. Plugs refuse inputs that
/// would close a loop, so the chain has an end.
const Plug *endOfInputChain( const Plug *plug )
{
	while( const Plug *input = plug->getInput() )
	{
		plug = input;
	}
	return plug;
}

} // namespace

//////////////////////////////////////////////////////////////////////////
// Key
//////////////////////////////////////////////////////////////////////////

Animation::Key::Key( float time, float value, Type type )
	:	m_parent( nullptr ), m_time( time ), m_value( value ), m_type( type )
{
	checkTime( time );
}

Animation::Key::~Key()
{
}

void Animation::Key::setTime( float time )
{
	if( time == m_time )
	{
		return;
	}
	// Checked before anything is edited, so a refused time leaves key and curve as they were.
	checkTime( time );

	// A key outside a curve has no map entry to keep in step and no output to dirty, so it changes
	// directly, without an undo step.
	if( !m_parent )
	{
		m_time = time;
		return;
	}

	// The actions name the key by its time in the curve rather than hold
	// it, so that they stay true to whichever key sits there.
	CurvePlugPtr curve = m_parent;
	// A key already at the new time gives way, as its own undoable step. With keys at 1 and 2,
	// moving the first to 2 removes the second and then runs moveKey( 1, 2 ); undone last to
	// first, the key goes back to 1 before the other returns to 2.
	if( Key *sibling = curve->getKey( time ) )
	{
		curve->removeKey( sibling );
	}
	const float oldTime = m_time;
	Action::enact(
		curve,
		[curve, oldTime, time] { curve->moveKey( oldTime, time ); },
		[curve, oldTime, time] { curve->moveKey( time, oldTime ); },
		true
	);
}

void Animation::Key::setValue( float value )
{
	setField( &Key::m_value, value );
}

void Animation::Key::setType( Type type )
{
	setField( &Key::m_type, type );
}

// Shared by setValue and setType, which pass the member to change. Time cannot go this way,
// because it is also the key's place in the curve's map.
template<typename T>
void Animation::Key::setField( T Key::*field, T value )
{
	if( value == this->*field )
	{
		return;
	}
	if( !m_parent )
	{
		this->*field = value;
		return;
	}

	// The curve to dirty is whichever holds the key when the action runs.
	KeyPtr key = this;
	// The captured KeyPtr keeps the key alive as long as the action is, even after the key has
	// left its curve.
	auto set = [key, field]( T v ) {
		key.get()->*field = v;
		if( CurvePlug *curve = key->m_parent )
		{
			curve->dirtyOut();
		}
	};
	const T oldValue = this->*field;
	Action::enact(
		m_parent,
		[set, value] { set( value ); },
		[set, oldValue] { set( oldValue ); },
		true
	);
}

// Compares time, value and type but not the parent, so keys of different curves can be equal.
bool Animation::Key::operator == ( const Key &other ) const
{
	return m_time == other.m_time && m_value == other.m_value && m_type == other.m_type;
}

bool Animation::Key::operator != ( const Key &other ) const
{
	return !( *this == other );
}

//////////////////////////////////////////////////////////////////////////
// CurvePlug
//////////////////////////////////////////////////////////////////////////

Animation::CurvePlug::CurvePlug( const std::string &name, Direction direction, unsigned flags )
	:	ValuePlug( name, direction, flags & ~AcceptsInputs )
{
	// Added first, so outPlug can fetch it as child 0. The range starts at lowest() because min()
	// of a float is the smallest positive number, which would shut out zero and negative values.
	addChild( new FloatPlug( "out", Out, 0, std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max() ) );
}

Animation::CurvePlug::~CurvePlug()
{
	// Keys are reference counted and may outlive the curve, so their raw back pointers are cleared
	// here; a surviving key then behaves as one without a curve.
	for( const auto &entry : m_keys )
	{
		entry.second->m_parent = nullptr;
	}
}

// Makes room before inserting: a different key at the same time is removed, and the key is taken
// out of the curve that held it. Adding a key this curve already holds does nothing.
void Animation::CurvePlug::addKey( const KeyPtr &key )
{
	if( Key *existing = getKey( key->getTime() ) )
	{
		if( existing == key.get() )
		{
			return;
		}
		removeKey( existing );
	}
	// This is a different curve: a key held by this one would have been found at its own time
	// above.
	if( CurvePlug *previousCurve = key->m_parent )
	{
		previousCurve->removeKey( key );
	}

	CurvePlugPtr curve = this;
	Action::enact(
		curve,
		[curve, key] { curve->insertKey( key ); },
		[curve, key] { curve->eraseKey( key->getTime() ); },
		true
	);
}

void Animation::CurvePlug::removeKey( const KeyPtr &key )
{
	// Also catches a key without a curve, whose parent is null. Without this test eraseKey would
	// drop whichever key of this curve sits at the same time.
	if( key->m_parent != this )
	{
		throw Exception( "Key is not a child" );
	}

	CurvePlugPtr curve = this;
	Action::enact(
		curve,
		[curve, key] { curve->eraseKey( key->getTime() ); },
		[curve, key] { curve->insertKey( key ); },
		true
	);
}

Animation::CurvePlug::Keys::const_iterator Animation::CurvePlug::find( float time ) const
{
	// The set's own `find` takes a time that is neither less nor greater
	// than a key's for a match, which a NaN is for every key.
	auto it = m_keys.lower_bound( time );
	return it != m_keys.end() && it->first == time ? it : m_keys.end();
}

bool Animation::CurvePlug::hasKey( float time ) const
{
	return find( time ) != m_keys.end();
}

// The non-const lookups forward to the const ones, so the search is written once; the cast back is
// sound because this object is not const here.
Animation::Key *Animation::CurvePlug::getKey( float time )
{
	return const_cast<Key *>( static_cast<const CurvePlug *>( this )->getKey( time ) );
}

const Animation::Key *Animation::CurvePlug::getKey( float time ) const
{
	auto it = find( time );
	return it != m_keys.end() ? it->second.get() : nullptr;
}

// Gives end() for an empty curve, and the last or first key for a time beyond either end.
Animation::CurvePlug::Keys::const_iterator Animation::CurvePlug::closest( float time ) const
{
	if( m_keys.empty() )
	{
		return m_keys.end();
	}

	auto right = m_keys.lower_bound( time );
	if( right == m_keys.end() )
	{
		return std::prev( right );
	}
	if( right->first == time || right == m_keys.begin() )
	{
		return right;
	}

	auto left = std::prev( right );
	// With keys at 1 and 4, time 2 is 2 from the right and 1 from the left, so the left wins. At
	// 2.5 both are 1.5 away and the strict comparison keeps the right, later key.
	return std::fabs( time - right->first ) > std::fabs( time - left->first ) ? left : right;
}

Animation::Key *Animation::CurvePlug::closestKey( float time )
{
	return const_cast<Key *>( static_cast<const CurvePlug *>( this )->closestKey( time ) );
}

const Animation::Key *Animation::CurvePlug::closestKey( float time ) const
{
	auto it = closest( time );
	return it != m_keys.end() ? it->second.get() : nullptr;
}

Animation::Key *Animation::CurvePlug::closestKey( float time, float maxDistance )
{
	return const_cast<Key *>( static_cast<const CurvePlug *>( this )->closestKey( time, maxDistance ) );
}

const Animation::Key *Animation::CurvePlug::closestKey( float time, float maxDistance ) const
{
	const Key *key = closestKey( time );
	// A key exactly maxDistance away still counts.
	if( !key || std::fabs( key->getTime() - time ) > maxDistance )
	{
		return nullptr;
	}
	return key;
}

Animation::Key *Animation::CurvePlug::previousKey( float time )
{
	return const_cast<Key *>( static_cast<const CurvePlug *>( this )->previousKey( time ) );
}

// Strictly earlier: lower_bound finds the first key not before the time, and the one in front of
// it is the answer. With keys at 1, 2 and 3, time 2 gives 1 and time 2.5 gives 2. Null when no key
// is earlier.
const Animation::Key *Animation::CurvePlug::previousKey( float time ) const
{
	auto it = m_keys.lower_bound( time );
	return it != m_keys.begin() ? std::prev( it )->second.get() : nullptr;
}

Animation::Key *Animation::CurvePlug::nextKey( float time )
{
	return const_cast<Key *>( static_cast<const CurvePlug *>( this )->nextKey( time ) );
}

// Strictly later: upper_bound steps past a key that sits exactly at the time, so stepping on from
// a key's own time does not return the same key.
const Animation::Key *Animation::CurvePlug::nextKey( float time ) const
{
	auto it = m_keys.upper_bound( time );
	return it != m_keys.end() ? it->second.get() : nullptr;
}

Animation::CurvePlug::Iterator Animation::CurvePlug::begin()
{
	return Iterator( m_keys.begin() );
}

Animation::CurvePlug::Iterator Animation::CurvePlug::end()
{
	return Iterator( m_keys.end() );
}

Animation::CurvePlug::ConstIterator Animation::CurvePlug::begin() const
{
	return ConstIterator( m_keys.begin() );
}

Animation::CurvePlug::ConstIterator Animation::CurvePlug::end() const
{
	return ConstIterator( m_keys.end() );
}

// Holds the first key's value before the curve and the last key's after it; an empty curve gives
// 0.
float Animation::CurvePlug::evaluate( float time ) const
{
	if( m_keys.empty() )
	{
		return 0;
	}

	auto right = m_keys.lower_bound( time );
	if( right == m_keys.end() )
	{
		return std::prev( right )->second->getValue();
	}
	const Key &r = *right->second;
	if( r.getTime() == time || right == m_keys.begin() )
	{
		return r.getValue();
	}

	const Key &l = *std::prev( right )->second;
	// The type of the key at the end of a segment decides how the segment runs. From value 10 at
	// time 0 to a Linear key of value 20 at time 10, time 2.5 gives f = 0.25 and 10 * 0.75 + 0.25
	// * 20 = 12.5; for another type the result stays 10 until time 10 is reached. Map keys are
	// distinct, so the divisor is not zero.
	if( r.getType() == Linear )
	{
		const float f = ( time - l.getTime() ) / ( r.getTime() - l.getTime() );
		return l.getValue() * ( 1 - f ) + f * r.getValue();
	}
	return l.getValue();
}

FloatPlug *Animation::CurvePlug::outPlug()
{
	return getChild<FloatPlug>( 0 );
}

const FloatPlug *Animation::CurvePlug::outPlug() const
{
	return getChild<FloatPlug>( 0 );
}

// The key's time must be free: emplace_hint leaves an existing entry in place, yet the parent
// would still be set. That is why addKey and setTime remove the occupant first.
void Animation::CurvePlug::insertKey( const KeyPtr &key )
{
	// Keys mostly arrive in increasing time: the end is then the place, and
	// the hint makes the insertion take constant time.
	auto hint = m_keys.end();
	if( !m_keys.empty() && !( m_keys.rbegin()->first < key->getTime() ) )
	{
		hint = m_keys.lower_bound( key->getTime() );
	}
	m_keys.emplace_hint( hint, key->getTime(), key );
	key->m_parent = this;
	dirtyOut();
}

void Animation::CurvePlug::eraseKey( float time )
{
	auto it = find( time );
	if( it != m_keys.end() )
	{
		// Cleared before the erase, which may release the last reference to the key.
		it->second->m_parent = nullptr;
		m_keys.erase( it );
	}
	dirtyOut();
}

// The target time must be free, since inserting a node does not replace an entry and the moved key
// would fall out of the map.
void Animation::CurvePlug::moveKey( float fromTime, float toTime )
{
	auto it = find( fromTime );
	if( it != m_keys.end() )
	{
		// Out of the set while its time, and so its place, changes.
		Keys::node_type node = m_keys.extract( it );
		node.key() = toTime;
		node.mapped()->m_time = toTime;
		m_keys.insert( std::move( node ) );
	}
	dirtyOut();
}

void Animation::CurvePlug::dirtyOut()
{
	Plug::propagateDirtiness( outPlug() );
}

//////////////////////////////////////////////////////////////////////////
// Animation
//////////////////////////////////////////////////////////////////////////

size_t Animation::g_firstPlugIndex = 0;

Animation::Animation( const std::string &name )
	:	ComputeNode( name )
{
	storeIndexOfNextChild( g_firstPlugIndex );
	addChild( new Plug( "curves", Plug::In, Plug::Default ) );
}

Animation::~Animation()
{
}

Plug *Animation::curvesPlug()
{
	return getChild<Plug>( g_firstPlugIndex );
}

const Plug *Animation::curvesPlug() const
{
	return getChild<Plug>( g_firstPlugIndex );
}

// Accepts float, int and bool plugs that take inputs and have none yet, or are already driven by a
// curve. The node needs a parent node because acquire may have to add an Animation there.
bool Animation::canAnimate( const ValuePlug *plug )
{
	if( !plug->getFlags( Plug::AcceptsInputs ) )
	{
		return false;
	}
	if( plug->getInput() && !isAnimated( plug ) )
	{
		return false;
	}
	const Node *node = plug->node();
	if( !node || !node->parent<Node>() )
	{
		return false;
	}
	return
		plug->isInstanceOf( FloatPlug::staticTypeId() ) ||
		plug->isInstanceOf( IntPlug::staticTypeId() ) ||
		plug->isInstanceOf( BoolPlug::staticTypeId() )
	;
}

bool Animation::isAnimated( const ValuePlug *plug )
{
	return inputCurve( plug );
}

Animation::CurvePlug *Animation::inputCurve( ValuePlug *plug )
{
	return const_cast<CurvePlug *>( inputCurve( static_cast<const ValuePlug *>( plug ) ) );
}

// Follows the whole chain, so a plug fed through other plugs still counts as animated when the far
// end is a curve's "out".
const Animation::CurvePlug *Animation::inputCurve( const ValuePlug *plug )
{
	const Plug *source = endOfInputChain( plug );
	if( source == plug || !source->isInstanceOf( ValuePlug::staticTypeId() ) )
	{
		return nullptr;
	}
	const CurvePlug *curve = source->parent<CurvePlug>();
	return curve && curve->outPlug() == source ? curve : nullptr;
}

// Returns the curve already driving the plug, or connects a new one. The returned pointer is not
// owning: the curve is held by the "curves" plug it was added to.
Animation::CurvePlug *Animation::acquire( ValuePlug *plug )
{
	Detail::throwIfNull( plug, "Animation::acquire", "plug" );
	if( CurvePlug *curve = inputCurve( plug ) )
	{
		return curve;
	}

	Node *node = plug->node();
	if( !node )
	{
		throw Exception( "Plug does not belong to a node" );
	}

	// Looks through the plugs of the node for one that is animated and reuses its Animation, so
	// that the curves of a node gather in one place.
	Animation *animation = nullptr;
	for( RecursivePlugIterator it( node ); !it.done() && !animation; ++it )
	{
		ValuePlug *valuePlug = runTimeCast<ValuePlug>( it.get() );
		if( const CurvePlug *curve = valuePlug ? inputCurve( valuePlug ) : nullptr )
		{
			animation = const_cast<Animation *>( runTimeCast<const Animation>( curve->node() ) );
		}
	}

	Node *parent = nullptr;
	// Stays null when an existing node is reused, which tells the rollback below whether the node
	// is its own to remove.
	AnimationPtr newAnimation;
	if( !animation )
	{
		parent = node->parent<Node>();
		if( !parent )
		{
			throw Exception( "Node does not have a parent" );
		}
		newAnimation = new Animation( unprefixedTypeName( staticTypeName() ) );
		parent->addChild( newAnimation );
		animation = newAnimation.get();
	}

	CurvePlugPtr curve = new CurvePlug( "curve0", Plug::In, Plug::Default | Plug::Dynamic );
	animation->curvesPlug()->addChild( curve );
	try
	{
		plug->setInput( curve->outPlug() );
	}
	catch( ... )
	{
		// The plug refused the curve: take back the curve and the node made
		// for it, so that a failed acquire leaves the graph as it was.
		animation->curvesPlug()->removeChild( curve );
		if( newAnimation )
		{
			parent->removeChild( newAnimation );
		}
		throw;
	}
	return curve.get();
}

void Animation::affects( const Plug *input, AffectedPlugsContainer &outputs ) const
{
	// Key edits dirty the curves' outputs themselves: no plug of the node
	// affects them.
	ComputeNode::affects( input, outputs );
}

void Animation::hash( const ValuePlug *output, const Context *context, MurmurHash &h ) const
{
	ComputeNode::hash( output, context, h );
	if( const CurvePlug *curve = output->parent<CurvePlug>() )
	{
		// The value is hashed rather than the time, so times at which the curve gives the same
		// value share a hash.
		h.append( curve->evaluate( context->getTime() ) );
	}
}

void Animation::compute( ValuePlug *output, const Context *context ) const
{
	const CurvePlug *curve = output->parent<CurvePlug>();
	FloatPlug *out = runTimeCast<FloatPlug>( output );
	if( curve && out )
	{
		out->setValue( curve->evaluate( context->getTime() ) );
		return;
	}
	ComputeNode::compute( output, context );
}

ValuePlug::CachePolicy Animation::computeCachePolicy( const ValuePlug *output ) const
{
	// Hashing has already evaluated the curve, and computing merely repeats that lookup, so a
	// stored result would save little.
	if( output->parent<CurvePlug>() )
	{
		return ValuePlug::CachePolicy::Uncached;
	}
	return ComputeNode::computeCachePolicy( output );
}
