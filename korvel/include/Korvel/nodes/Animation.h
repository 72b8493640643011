#pragma once

#include "Korvel/computation/ComputeNode.h"

#include "Tavrix/RefCounted.h"

#include "boost/iterator/transform_iterator.hpp"

#include <cstdint>
#include <map>

namespace Korvel
{

template<typename T> class NumericPlug;
using FloatPlug = NumericPlug<float>;

/// Drives float, integer and boolean input plugs from curves of keys
/// evaluated at the context's time. The node holds its curves under
/// "curves"; each curve's "out" is computed as the curve's value at
/// `Context::getTime()` and connected to the plug it animates. The node
/// lives beside the nodes whose plugs it drives, and `acquire` finds it
/// again through their connections.
///
/// No input of the node affects a curve's output. Editing a key dirties the
/// output of the curve that holds it instead, and since the hash of an
/// output is the curve's value at the time of the read, an edit that leaves
/// that value alone leaves downstream caches valid. The outputs' values are
/// never cached: evaluating a curve is cheaper than a cache look-up.
class Animation : public ComputeNode
{

	public :

		explicit Animation( const std::string &name = defaultName<Animation>() );
		~Animation() override;

		KORVEL_DECLARE_RUNTIMETYPED( Animation, ComputeNode )

	public :

		/// How the span that ends at a key is interpolated, from the
		/// previous key up to it.
		enum Type : std::int32_t
		{
			/// The previous key's value, up to the key's time.
			Step = 0,
			/// Straight from the previous key's value to the key's.
			Linear = 1
		};

		class Key;
		using KeyPtr = boost::intrusive_ptr<Key>;
		using ConstKeyPtr = boost::intrusive_ptr<const Key>;

		class CurvePlug;
		using CurvePlugPtr = boost::intrusive_ptr<CurvePlug>;
		using ConstCurvePlugPtr = boost::intrusive_ptr<const CurvePlug>;

		/// The parent of the node's curves.
		Plug *curvesPlug();
		const Plug *curvesPlug() const;

		/// Whether `acquire` can animate `plug`: a float, integer or boolean
		/// plug that accepts inputs, whose input (if any) is a curve, on a
		/// node whose parent is a node, beside which an animation node can
		/// be put.
		static bool canAnimate( const ValuePlug *plug );
		/// Whether a curve drives `plug`.
		static bool isAnimated( const ValuePlug *plug );
		/// The curve whose "out" is at the far end of the input chain of
		/// `plug`, or null.
		static CurvePlug *inputCurve( ValuePlug *plug );
		static const CurvePlug *inputCurve( const ValuePlug *plug );
		/// The curve that drives `plug`. When there is none, a new one is
		/// made and connected to `plug`, on the animation node that already
		/// drives another plug of the same node, or on a new animation node
		/// beside that node: ordinary undoable graph edits. Throws, changing
		/// nothing, when `plug` belongs to no node or a new animation node
		/// would have no node to be put in.
		static CurvePlug *acquire( ValuePlug *plug );

		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override;
		void hash( const ValuePlug *output, const Context *context, Tavrix::MurmurHash &h ) const override;
		void compute( ValuePlug *output, const Context *context ) const override;
		/// Uncached for the curves' outputs.
		ValuePlug::CachePolicy computeCachePolicy( const ValuePlug *output ) const override;

	private :

		static size_t g_firstPlugIndex;

};

TAVRIX_DECLARE_PTR( Animation )

/// One key of a curve: a value at a time (in seconds), and the type of the
/// span that ends at it. A key belongs to at most one curve at a time.
///
/// Editing a key that belongs to a curve is undoable, and dirties that
/// curve's output; a key that belongs to no curve is simply changed. A key
/// that outlives its curve belongs to no curve from then on.
///
/// Times are never NaN: a NaN could not be placed in a curve's order, so the
/// constructor and `setTime` refuse it. A NaN value is allowed; it never
/// compares equal, so setting one is recorded every time.
class Animation::Key : public Tavrix::RefCounted
{

	public :

		/// Throws `Tavrix::InvalidArgumentException` for a NaN time.
		Key( float time, float value, Type type );
		~Key() override;

		/// @name Fields
		////////////////////////////////////////////////////////////////////
		/// @{
		float getTime() const { return m_time; }
		/// Moves the key to its new place in its curve. A key of the curve
		/// at that time already is removed from the curve first (undoably).
		/// Throws `Tavrix::InvalidArgumentException` for a NaN time,
		/// changing nothing.
		void setTime( float time );
		float getValue() const { return m_value; }
		void setValue( float value );
		Type getType() const { return m_type; }
		void setType( Type type );
		/// @}

		/// The curve that holds the key, or null.
		CurvePlug *parent() { return m_parent; }
		const CurvePlug *parent() const { return m_parent; }

		/// Equal when time, value and type are equal; a NaN value is equal to
		/// nothing.
		bool operator == ( const Key &other ) const;
		bool operator != ( const Key &other ) const;

	private :

		friend class CurvePlug;

		/// `setValue` and `setType`: undoable for a key in a curve.
		template<typename T>
		void setField( T Key::*field, T value );

		CurvePlug *m_parent;
		float m_time;
		float m_value;
		Type m_type;

};

/// A curve: a value plug holding keys in increasing time, no two at one
/// time, with a float output "out" that the animation node computes from
/// them. Every `addKey` and `removeKey` that changes something is undoable
/// and dirties "out". Look-ups by time take logarithmic time, and adding
/// keys in increasing time takes constant time each.
///
/// The curve takes no inputs, whatever flags it is given: that lets an
/// input curve hold its output child.
class Animation::CurvePlug : public ValuePlug
{

	public :

		explicit CurvePlug( const std::string &name = defaultName<CurvePlug>(), Direction direction = In, unsigned flags = Default );
		/// The keys belong to no curve from then on.
		~CurvePlug() override;

		TAVRIX_DECLARE_RUNTIMETYPED( CurvePlug, Korvel::AnimationCurvePlugTypeId, "Korvel::Animation::CurvePlug", ValuePlug )

	public :

		using TypedClass = CurvePlug;

	private :

		// Each key under its time, so that a search touches only the
		// tree's own nodes.
		using Keys = std::map<float, KeyPtr>;

		template<typename K>
		struct KeyOf
		{
			K &operator()( const Keys::value_type &entry ) const { return *entry.second; }
		};

	public :

		using Iterator = boost::transform_iterator<KeyOf<Key>, Keys::const_iterator>;
		using ConstIterator = boost::transform_iterator<KeyOf<const Key>, Keys::const_iterator>;

		/// @name Keys
		////////////////////////////////////////////////////////////////////
		/// @{
		/// Adds `key`, replacing the key at the same time, if any, and
		/// taking `key` from the curve that holds it, if any: each of those
		/// removals is an undoable edit of its own, recorded first. Adding a
		/// key that the curve holds already does nothing.
		void addKey( const KeyPtr &key );
		/// Throws `Tavrix::Exception` when the curve does not hold `key`,
		/// changing nothing.
		void removeKey( const KeyPtr &key );

		/// Whether a key has exactly this time.
		bool hasKey( float time ) const;
		/// The key at exactly this time, or null.
		Key *getKey( float time );
		const Key *getKey( float time ) const;

		/// The key nearest to `time`, the later one of two equally near; null
		/// for an empty curve.
		Key *closestKey( float time );
		const Key *closestKey( float time ) const;
		/// As above, but null when the nearest key is further than
		/// `maxDistance` away.
		Key *closestKey( float time, float maxDistance );
		const Key *closestKey( float time, float maxDistance ) const;

		/// The last key before `time`, or null.
		Key *previousKey( float time );
		const Key *previousKey( float time ) const;
		/// The first key after `time`, or null.
		Key *nextKey( float time );
		const Key *nextKey( float time ) const;

		/// The keys in increasing time.
		Iterator begin();
		Iterator end();
		ConstIterator begin() const;
		ConstIterator end() const;
		/// @}

		/// The value at `time`, in single precision: 0 without keys; a key's
		/// value at its time; the first key's value before it and the last
		/// key's after it; between two keys, the earlier key's value for a
		/// Step span, and for a Linear one the values mixed by how far
		/// `time` lies between the two times.
		float evaluate( float time ) const;

		FloatPlug *outPlug();
		const FloatPlug *outPlug() const;

	private :

		friend class Key;

		/// The edits themselves, done and undone by the recorded actions.
		/// Each ends by dirtying "out".
		void insertKey( const KeyPtr &key );
		void eraseKey( float time );
		void moveKey( float fromTime, float toTime );
		void dirtyOut();

		/// The key at exactly `time`, or the end.
		Keys::const_iterator find( float time ) const;
		/// The key nearest to `time`, as `closestKey` chooses it.
		Keys::const_iterator closest( float time ) const;

		Keys m_keys;

};

} // namespace Korvel
