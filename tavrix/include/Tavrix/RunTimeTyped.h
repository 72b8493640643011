#pragma once

#include "Tavrix/RefCounted.h"
#include "Tavrix/TypeIds.h"

#include <cstring>

namespace Tavrix
{

/// Base of every class whose type can be asked at run time, by id or by
/// name. Ids and names live in a process-wide registry that each class fills
/// once, from a static initialiser (`registerType`); the registry is safe to
/// fill and read in any order and from any thread.
///
/// Classes answer `isInstanceOf` for their own id and their bases' inline
/// (see `TAVRIX_DECLARE_RUNTIMETYPED`), and fall back to the registry only
/// for other ids, so the common checks never touch it.
class RunTimeTyped : public RefCounted
{
	public :

		RunTimeTyped() = default;
		~RunTimeTyped() override;

		virtual TypeId typeId() const;
		virtual const char *typeName() const;

		/// True when this object's type is `typeId` or derives from it.
		virtual bool isInstanceOf( TypeId typeId ) const;
		virtual bool isInstanceOf( const char *typeName ) const;

		static TypeId staticTypeId();
		static const char *staticTypeName();
		/// Zero: `RunTimeTyped` is the root of the hierarchy.
		static TypeId baseTypeId();
		static const char *baseTypeName();

		/// Registers a class. Registering the same id again replaces its
		/// entry (libraries that are reloaded register again).
		static void registerType( TypeId typeId, const char *typeName, TypeId baseTypeId );

		/// The registered name, or "" for an unknown id. The text stays
		/// valid for the life of the process, even after the id is
		/// registered again under another name.
		static const char *typeNameFromTypeId( TypeId typeId );
		/// The registered id, or `InvalidTypeId` for an unknown name.
		static TypeId typeIdFromTypeName( const char *typeName );
		/// The base of a registered type, or `InvalidTypeId` for the root or
		/// an unknown id.
		static TypeId baseTypeId( TypeId typeId );

		/// True when `typeId` is a strict descendant of `baseTypeId`.
		static bool inheritsFrom( TypeId typeId, TypeId baseTypeId );
		static bool inheritsFrom( const char *typeName, const char *baseTypeName );
		/// Every registered type is a descendant of `RunTimeTyped`.
		static bool inheritsFrom( TypeId baseTypeId );
		static bool inheritsFrom( const char *baseTypeName );

};

TAVRIX_DECLARE_PTR( RunTimeTyped )

/// Casts between run-time typed classes, giving null when `from` is not a `T`.
template<typename T, typename S>
T *runTimeCast( S *from )
{
	return dynamic_cast<T *>( from );
}

template<typename T, typename S>
boost::intrusive_ptr<T> runTimeCast( const boost::intrusive_ptr<S> &from )
{
	return boost::intrusive_ptr<T>( dynamic_cast<T *>( from.get() ) );
}

/// Registers a class with the type registry once, from a static initialiser:
/// `static const Tavrix::TypeDescription<MyClass> g_typeDescription;`
template<typename T>
struct TypeDescription
{
	TypeDescription()
	{
		RunTimeTyped::registerType( T::staticTypeId(), T::staticTypeName(), T::baseTypeId() );
	}
};

} // namespace Tavrix

/// Declares the run-time typing members of a class with a fixed id and name. Use in
/// the class body; `TAVRIX_DEFINE_RUNTIMETYPED` in the source registers it.
/// `isInstanceOf` answers the class's own id and name inline and asks the
/// base class for anything else, so checks against a class's ancestors never
/// reach the registry.
///
/// The macro takes no semicolon and ends in a private section. Its last
/// member is an empty function definition, after which a semicolon is part
/// of the grammar, so that a class that does write one still compiles
/// without a warning: straight after the section label, `-Wpedantic` would
/// report it as an extra ';'.
#define TAVRIX_DECLARE_RUNTIMETYPED( TYPE, TYPEID, TYPENAME, BASE ) \
	public : \
		using BaseClass = BASE; \
		static constexpr Tavrix::TypeId staticTypeIdValue = TYPEID; \
		static Tavrix::TypeId staticTypeId() { return TYPEID; } \
		static const char *staticTypeName() { return TYPENAME; } \
		static Tavrix::TypeId baseTypeId() { return BASE::staticTypeId(); } \
		static const char *baseTypeName() { return BASE::staticTypeName(); } \
		Tavrix::TypeId typeId() const override { return TYPEID; } \
		const char *typeName() const override { return TYPENAME; } \
		bool isInstanceOf( Tavrix::TypeId typeId ) const override \
		{ \
			return typeId == TYPEID || BASE::isInstanceOf( typeId ); \
		} \
		bool isInstanceOf( const char *typeName ) const override \
		{ \
			return !std::strcmp( typeName, TYPENAME ) || BASE::isInstanceOf( typeName ); \
		} \
		static bool inheritsFrom( Tavrix::TypeId typeId ) \
		{ \
			return BASE::staticTypeId() == typeId || BASE::inheritsFrom( typeId ); \
		} \
		static bool inheritsFrom( const char *typeName ) \
		{ \
			return !std::strcmp( BASE::staticTypeName(), typeName ) || BASE::inheritsFrom( typeName ); \
		} \
	private : \
		static void tavrixRunTimeTypedDeclarationEnds() {}

#define TAVRIX_DEFINE_RUNTIMETYPED( TYPE ) \
	namespace { const Tavrix::TypeDescription<TYPE> g_##TYPE##TypeDescription; }

/// The form the library uses for its own classes, whose names are bare.
#define TAVRIX_DECLARE_CORE_RUNTIMETYPED( TYPE, BASE ) \
	TAVRIX_DECLARE_RUNTIMETYPED( TYPE, Tavrix::TYPE##TypeId, #TYPE, BASE )
