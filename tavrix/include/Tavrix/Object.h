#pragma once

#include "Tavrix/MurmurHash.h"
#include "Tavrix/RunTimeTyped.h"

#include <array>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace Tavrix
{

class Object;
TAVRIX_DECLARE_PTR( Object )

/// The base of every value of the library: something that can be compared,
/// hashed, deeply copied and measured, and made anew from its type id.
///
/// Subclasses implement the virtual hooks, each calling its base class's
/// version first: `isEqualTo`, `hash( MurmurHash & )`, `copyFrom` and
/// `memoryUsage( MemoryAccumulator & )`. Every concrete subclass registers a
/// creator (`Object::TypeDescription`, or `TAVRIX_DEFINE_OBJECT`), because
/// `copy()` makes the new object through the registry.
///
/// Objects that are shared (held by plugs, caches or contexts) are treated
/// as immutable, and may then be read from any number of threads at once.
class Object : public RunTimeTyped
{

	public :

		TAVRIX_DECLARE_CORE_RUNTIMETYPED( Object, RunTimeTyped )

	public :

		class CopyContext;
		class MemoryAccumulator;

		~Object() override;

		/// True when `other` is an object of the same type holding an equal
		/// value. Overrides call their base class first.
		virtual bool isEqualTo( const Object *other ) const;
		bool isNotEqualTo( const Object *other ) const { return !isEqualTo( other ); }

		bool operator == ( const Object &other ) const { return isEqualTo( &other ); }
		bool operator != ( const Object &other ) const { return !isEqualTo( &other ); }

		/// The hash of the type and the value.
		MurmurHash hash() const;
		/// Appends the type and the value to `h`. Overrides call their base
		/// class first (the base appends the type id).
		virtual void hash( MurmurHash &h ) const;

		/// A deep copy: nothing of the copy can be changed through this
		/// object or the other way round. Values held copy-on-write are
		/// shared until either side writes to them, and objects that this one
		/// holds more than once are copied once and shared the same way in
		/// the copy.
		ObjectPtr copy() const;

		/// The bytes of memory that the object holds, counting storage that
		/// it shares with other objects once.
		size_t memoryUsage() const;
		/// Adds the object's memory to `accumulator`. Overrides call their
		/// base class first, and add shared storage through
		/// `MemoryAccumulator::accumulate( address, bytes )` so that it is
		/// counted once however many objects share it.
		virtual void memoryUsage( MemoryAccumulator &accumulator ) const;

		/// Makes a new object of a registered type. Throws `Exception` for an
		/// unknown type and for a registered type that has no creator.
		static ObjectPtr create( TypeId typeId );
		static ObjectPtr create( const std::string &typeName );
		/// True when `typeId` has a creator.
		static bool isType( TypeId typeId );

		using CreatorFn = ObjectPtr (*)();

		/// Registers a type with the run-time type registry and, unless
		/// `creator` is null (an abstract type), with the object creators.
		/// Safe to call from static initialisers in any order; registering
		/// an id again replaces its entry.
		static void registerType( TypeId typeId, const char *typeName, TypeId baseTypeId, CreatorFn creator );

		/// Registers a concrete class `T` from a static initialiser:
		/// `static const Object::TypeDescription<MyObject> g_description;`.
		template<typename T>
		struct TypeDescription
		{
			TypeDescription()
			{
				Object::registerType( T::staticTypeId(), T::staticTypeName(), T::baseTypeId(), &TypeDescription::creator );
			}

			static ObjectPtr creator()
			{
				return new T();
			}
		};

	protected :

		Object();

		/// A new object for `copy()` to copy this one into: the base makes one
		/// of `typeId()` through the registry. A class that shares its base's
		/// type id, and so cannot be made from it, makes one of its own.
		virtual ObjectPtr copyTarget() const;

		/// Makes this object a copy of `other`, which is an object of exactly
		/// this type. Members that are objects are copied through
		/// `context->copy()`, which keeps shared members shared in the copy.
		/// Overrides call their base class first.
		virtual void copyFrom( const Object *other, CopyContext *context );

};

/// Copies a graph of objects once each: an object reached twice is copied
/// the first time and the same copy is handed out the second time, so that
/// the copy shares what the original shares.
class Object::CopyContext
{

	public :

		CopyContext();
		CopyContext( const CopyContext & ) = delete;
		CopyContext &operator = ( const CopyContext & ) = delete;
		~CopyContext();

		/// The copy of `toCopy` (null for null), made on first request.
		template<typename T>
		boost::intrusive_ptr<T> copy( const T *toCopy );

	private :

		friend class Object;

		ObjectPtr copyObject( const Object *toCopy );

		// The object that `Object::copy()` started from is kept apart from
		// the others, so that copying one that holds no objects allocates
		// nothing here.
		const Object *m_root;
		ObjectPtr m_rootCopy;
		std::unordered_map<const Object *, ObjectPtr> m_copies;

};

/// Totals the memory of a group of objects, counting each address once, so
/// that storage shared between objects (a copy-on-write holder, an object
/// held by two compounds) counts once.
class Object::MemoryAccumulator
{

	public :

		MemoryAccumulator();
		MemoryAccumulator( const MemoryAccumulator & ) = delete;
		MemoryAccumulator &operator = ( const MemoryAccumulator & ) = delete;
		~MemoryAccumulator();

		/// Adds `bytes` unconditionally: memory owned by one object alone.
		void accumulate( size_t bytes ) { m_total += bytes; }
		/// Adds `bytes` unless `address` was counted before. Returns whether
		/// it counted them.
		bool accumulate( const void *address, size_t bytes );
		/// Adds the memory of `object` unless it was counted before. Does
		/// nothing for null.
		void accumulate( const Object *object );

		size_t total() const { return m_total; }

	private :

		bool insert( const void *address );

		// Most objects hold a handful of shared parts, so the first few
		// addresses are kept inline and the set is only made for larger
		// objects: the compute cache asks every value it stores.
		static constexpr size_t kInlineAddresses = 8;
		std::array<const void *, kInlineAddresses> m_inline;
		size_t m_numInline;
		std::unordered_set<const void *> m_accumulated;
		size_t m_total;

};

template<typename T>
boost::intrusive_ptr<T> Object::CopyContext::copy( const T *toCopy )
{
	return boost::static_pointer_cast<T>( copyObject( toCopy ) );
}

} // namespace Tavrix

/// Declares the run-time typing of an object class and brings the inherited
/// forms of `hash` and `memoryUsage` into view beside the overrides, and a
/// `copy()` that returns the class's own pointer type. Use in the class body;
/// `TAVRIX_DEFINE_OBJECT` in the source registers the class.
#define TAVRIX_DECLARE_OBJECT( TYPE, TYPEID, TYPENAME, BASE ) \
	public : \
		using BASE::hash; \
		using BASE::memoryUsage; \
		boost::intrusive_ptr<TYPE> copy() const \
		{ \
			return boost::static_pointer_cast<TYPE>( Tavrix::Object::copy() ); \
		} \
	TAVRIX_DECLARE_RUNTIMETYPED( TYPE, TYPEID, TYPENAME, BASE )

/// The form the library uses for its own object classes.
#define TAVRIX_DECLARE_CORE_OBJECT( TYPE, BASE ) \
	TAVRIX_DECLARE_OBJECT( TYPE, Tavrix::TYPE##TypeId, #TYPE, BASE )

#define TAVRIX_DETAIL_CONCATENATE2( A, B ) A##B
#define TAVRIX_DETAIL_CONCATENATE( A, B ) TAVRIX_DETAIL_CONCATENATE2( A, B )

/// Registers a concrete object class, with its creator, when the library
/// that holds this line is loaded. Use once, at namespace scope of a source.
#define TAVRIX_DEFINE_OBJECT( TYPE ) \
	namespace \
	{ \
		const Tavrix::Object::TypeDescription<TYPE> TAVRIX_DETAIL_CONCATENATE( g_objectTypeDescription, __COUNTER__ ); \
	}
