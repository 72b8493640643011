#pragma once

#include "Korvel/graph/Action.h"
#include "Korvel/graph/Plug.h"

#include "Tavrix/MurmurHash.h"
#include "Tavrix/Object.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Korvel
{

class ValuePlug;
TAVRIX_DECLARE_PTR( ValuePlug )

/// The base of every plug that carries a value: a `Tavrix::Object`, immutable
/// once handed over and shared by plugs, undo steps and caches. A leaf plug is
/// built with a default value, which is also its first stored value; a
/// container plug is built without one and its value is made of its
/// `ValuePlug` children.
///
/// Reading a value is the entry point of the computation engine. The plug
/// that provides the value is found by following inputs of the same type: an
/// input plug, or an output of a node that is not a `ComputeNode`, gives its
/// stored value; an output of a `ComputeNode` is hashed through the node's
/// `ComputeNode::hash` (with per-thread and process-wide hash caches) and
/// computed through its `ComputeNode::compute` (with the process-wide compute
/// cache), in the calling thread's current context; an input of another
/// value type is converted through `setFrom`.
///
/// Setting the value of an unconnected input plug is an undoable edit that
/// records only real changes, announces itself on the node's `plugSetSignal`
/// and dirties the plug and everything downstream. A slot that throws does
/// not cut the edit short: it is made whole (every other plug announced,
/// everything dirtied, the edit recorded) before the first error goes on to
/// the caller. Output plugs and connected plugs take values only from inside
/// their own compute.
///
/// Each plug keeps a dirty count, raised whenever it is dirtied, that keys
/// the hash caches: an edit makes the old entries unreachable instead of
/// removing them.
///
/// Evaluation nests as deep as the graph: a node's hash and compute run
/// inside those of the node that reads it, taking some 3 KB of stack per
/// node in an optimised build. When the thread's stack runs low, evaluation
/// carries on, on the same thread, on extra stacks of 64 MiB (committed only
/// as used), up to 64 of them: about a million and a half nodes in a chain,
/// fewer when computes use much stack themselves. Deeper nesting throws
/// `Tavrix::Exception`. A plug that depends on itself in one context
/// (connections that form a cycle, or a compute that reads its own output)
/// fails with an exception naming it instead of recursing for ever or
/// waiting for itself, also when the cycle closes in tasks that a hash or
/// compute spawns and that carry its thread state: within a few turns of the
/// cycle, and at most about twice as deep as the evaluation that led into
/// it.
class ValuePlug : public Plug
{

	public :

		/// How the hash and the value of an output are cached, chosen per
		/// output by its node (`ComputeNode::hashCachePolicy` and
		/// `ComputeNode::computeCachePolicy`).
		enum class CachePolicy
		{
			/// Hashed and computed afresh on every request.
			Uncached = 0,
			/// Hashes in the thread's own cache; values in the compute cache,
			/// computed once while other threads asking for them wait. Not for
			/// hashes and computes that spawn TBB tasks (see `ComputeNode`).
			Standard = 1,
			/// As Standard, with hashes also in the process-wide hash cache;
			/// threads waiting for a hash or value help run the tasks that its
			/// computation spawns.
			Collaborative = 2,
			/// As Standard, with hashes also in the process-wide hash cache;
			/// the work runs in an isolated task region.
			Isolated = 3,
			/// Hashes as Standard; values looked up in the compute cache but
			/// computed outside any lock, so that two threads may compute the
			/// same value at once.
			Legacy = 4
		};

		/// What the hash caches key on, set process-wide.
		enum class HashCacheMode
		{
			/// The plug's own dirty count.
			Standard = 0,
			/// Both kinds of key, whose results must agree: finds nodes whose
			/// `affects` omits a dependency. Slow.
			Checked = 1,
			/// One count for the whole process, raised by every dirtying, so
			/// that any edit makes every cached hash unreachable.
			Legacy = 2
		};

		/// A container plug, whose value is made of its `ValuePlug` children.
		explicit ValuePlug( const std::string &name = defaultName<ValuePlug>(), Direction direction = In, unsigned flags = Default );
		/// A leaf plug with a default value, which is not copied: it becomes
		/// the stored value as well.
		ValuePlug( const std::string &name, Direction direction, Tavrix::ConstObjectPtr defaultValue, unsigned flags = Default );
		~ValuePlug() override;

		KORVEL_DECLARE_RUNTIMETYPED( ValuePlug, Plug )

	public :

		class SetValueAction;
		/// The processes that hash and compute plugs; internal to the library.
		class HashProcess;
		class ComputeProcess;

		/// Only container plugs take children, and only value plugs.
		bool acceptsChild( const GraphComponent *potentialChild ) const override;
		/// Only value plugs, as far as this class is concerned.
		bool acceptsInput( const Plug *input ) const override;
		/// Disconnecting makes the stored value the plug's value again, which
		/// is announced on `plugSetSignal` before the input change.
		void setInput( PlugPtr input ) override;
		/// A container `ValuePlug` with counterparts of the children. Leaf
		/// plug classes make plugs of their own type.
		PlugPtr createCounterpart( const std::string &name, Direction direction ) const override;

		/// Copies the value of `other`. The base copies child by child,
		/// pairing children in order, and throws "Unsupported plug type" for a
		/// source that is null or not a value plug.
		virtual void setFrom( const ValuePlug *other );
		/// Sets a leaf to its default value (undoably, as any value setting);
		/// sets each child of a container to its default.
		virtual void setToDefault();
		/// Whether the value is the default one. A value computed upstream
		/// never counts as a default.
		virtual bool isSetToDefault() const;
		/// Makes the current value the default, undoably. The stored value
		/// is left as it is.
		virtual void resetDefault();
		/// The hash of the default value (for a container, of its children's
		/// defaults).
		virtual Tavrix::MurmurHash defaultHash() const;
		/// The hash of the value in the current context: what identifies it
		/// in the compute cache. A container combines its value children's
		/// hashes, and has the zero hash without any.
		virtual Tavrix::MurmurHash hash() const;
		/// Appends `hash()` to `h`.
		void hash( Tavrix::MurmurHash &h ) const;

		/// The default value; null for a container.
		const Tavrix::Object *defaultObjectValue() const { return m_defaultValue.get(); }

		/// Whether a value may be set now: on an unconnected input plug (whose
		/// value children are settable too) outside any process, and inside
		/// a compute only on the plug being computed.
		bool settable() const;

		/// The number of times the plug was dirtied, on top of where plugs
		/// started counting when it was made.
		std::uint64_t dirtyCount() const { return m_dirtyCount.load( std::memory_order_relaxed ); }

		/// @name Process-wide cache controls
		////////////////////////////////////////////////////////////////////
		//@{
		/// The maximum number of entries of each hash cache (the process-wide
		/// one and each thread's own); 128000 at first.
		static size_t getHashCacheSizeLimit();
		/// Takes effect at once for the process-wide hash cache, and for each
		/// thread's own at its next cached hash.
		static void setHashCacheSizeLimit( size_t maxEntries );
		/// Empties the process-wide hash cache at once, and asks every thread
		/// to empty its own before its next cached hash.
		static void clearHashCache();

		/// Chosen when the library is loaded from KORVEL_HASHCACHE_MODE
		/// ("Standard", "Checked" or "Legacy"; Standard when unset or invalid).
		static HashCacheMode getHashCacheMode();
		/// Also empties the hash caches, as `clearHashCache` does.
		static void setHashCacheMode( HashCacheMode mode );

		/// The most memory, in bytes, that the values in the compute cache
		/// may use: 1 GiB at first.
		static size_t getCacheMemoryLimit();
		/// Evicts least recently used values at once when lowered.
		static void setCacheMemoryLimit( size_t bytes );
		/// The memory that the values in the compute cache use, in bytes.
		static size_t cacheMemoryUsage();
		/// Empties the compute cache.
		static void clearCache();
		//@}

	protected :

		void parentChanged( GraphComponent *oldParent ) override;
		void dirty() override;

		/// The value in the current context: stored, converted or computed.
		/// A precomputed hash of the plug saves hashing it again.
		Tavrix::ConstObjectPtr getValueInternal( const Tavrix::MurmurHash *precomputedHash = nullptr ) const;
		/// `getValueInternal`, as a `T`. Throws when the value is of another
		/// type.
		template<typename T>
		boost::intrusive_ptr<const T> getObjectValue( const Tavrix::MurmurHash *precomputedHash = nullptr ) const;

		/// The one way a derived plug stores a value. On an unconnected input
		/// plug it is an undoable edit, made only when the value differs from
		/// the stored one; on an output or connected plug it delivers the
		/// result of the compute in progress for this plug, and throws
		/// anywhere else. Throws `Tavrix::InvalidArgumentException` for a
		/// null value.
		void setObjectValue( Tavrix::ConstObjectPtr value );

	private :

		void setValueInternal( Tavrix::ConstObjectPtr value, bool propagateDirtiness );
		void emitPlugSet();

		[[noreturn]] void throwUnexpectedValue( const Tavrix::Object *value, const char *expectedTypeName ) const;

		Tavrix::ConstObjectPtr m_defaultValue;
		Tavrix::ConstObjectPtr m_staticValue;
		// Written by the editing thread, read by every computing thread: a
		// relaxed atomic, since the caches only need some recent value.
		std::atomic<std::uint64_t> m_dirtyCount;

};

/// The undoable setting of a value on an unconnected input plug. Consecutive
/// settings of one plug may merge into one undo step, which undoes to the
/// value before the first and redoes to the value of the last.
class ValuePlug::SetValueAction : public Action
{

	public :

		SetValueAction( ValuePlugPtr plug, Tavrix::ConstObjectPtr value );
		~SetValueAction() override;

		TAVRIX_DECLARE_RUNTIMETYPED( SetValueAction, Korvel::SetValueActionTypeId, "Korvel::ValuePlug::SetValueAction", Action )

	public :

		using TypedClass = SetValueAction;

		GraphComponent *subject() const override;
		void doAction() override;
		void undoAction() override;
		/// Only with a later setting of the same plug.
		bool canMerge( const Action *other ) const override;
		void merge( const Action *other ) override;

	private :

		ValuePlugPtr m_plug;
		Tavrix::ConstObjectPtr m_doValue;
		Tavrix::ConstObjectPtr m_undoValue;

};

template<typename T>
boost::intrusive_ptr<const T> ValuePlug::getObjectValue( const Tavrix::MurmurHash *precomputedHash ) const
{
	Tavrix::ConstObjectPtr value = getValueInternal( precomputedHash );
	if( value && value->isInstanceOf( T::staticTypeId() ) )
	{
		// Handed over without touching the reference count again.
		return boost::intrusive_ptr<const T>( static_cast<const T *>( value.detach() ), /* add_ref = */ false );
	}
	throwUnexpectedValue( value.get(), T::staticTypeName() );
}

} // namespace Korvel
