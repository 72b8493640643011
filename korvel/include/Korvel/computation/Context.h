#pragma once

#include "Korvel/computation/ThreadState.h"

#include "Tavrix/Canceller.h"
#include "Tavrix/InternedString.h"
#include "Tavrix/MurmurHash.h"
#include "Tavrix/RefCounted.h"
#include "Tavrix/SimpleTypedData.h"
#include "Tavrix/StringAlgo.h"
#include "Tavrix/VectorTypedData.h"

#include "boost/container/flat_map.hpp"
#include "boost/container/small_vector.hpp"
#include "boost/signals2/signal.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace Korvel
{

class Context;
TAVRIX_DECLARE_PTR( Context )

class ProcessException;

namespace Detail
{

/// The value type of a variable that `Context::get` and `Context::find` are
/// asked for: the type itself, or the value type of a typed data class, so
/// that `get<float>` and `get<Tavrix::FloatData>` are the same operation.
template<typename T, typename Enabler = void>
struct ContextVariableType
{
	using Type = T;
};

template<typename T>
struct ContextVariableType<T, std::enable_if_t<std::is_base_of_v<Tavrix::Data, T>>>
{
	using Type = typename T::ValueType;
};

template<typename T>
using ContextVariableTypeT = typename ContextVariableType<T>::Type;

/// The value types that `Context::set` stores in data of its own.
template<typename T>
constexpr bool isOwningContextType =
	std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, float> || std::is_same_v<T, std::string>
;

} // namespace Detail

/// The named, typed variables in which plugs are hashed and computed: the
/// frame, the frames per second and whatever a script, a node or a caller
/// sets. Every computation reads the current context of its thread (see
/// `Scope`, `EditableScope` and `current()`), and every hash-cache key holds
/// the context's hash, so the hash is kept up to date as variables change and
/// does not depend on the order in which they were set.
///
/// Variables live in a table sorted by the handle of their interned name.
/// Each is a `Value` record: a type id, a pointer to the value and the
/// value's hash. A record points either into data that the context owns (the
/// owning setters) or at storage that somebody else keeps alive and unchanged
/// for as long as the context exists (`internalSet`, the editable scopes and
/// `NonOwning` copies). Contexts are copied all the time, so a copy can
/// borrow its source's values instead of copying them.
///
/// A context has no lock: it may be read from several threads at once, but
/// must not be changed while another thread uses it.
class Context : public Tavrix::RefCounted
{

	public :

		enum CopyMode
		{
			/// The copy owns or shares every value and may outlive its source.
			Owning = 0,
			/// The copy borrows every value of the source, which (with
			/// whatever it borrows) must outlive the copy unchanged.
			NonOwning = 1
		};

		/// A context holding "frame" 1 and "framesPerSecond" 24.
		Context();
		/// A copy with the source's variables and canceller, but without its
		/// changed signal and its slots.
		Context( const Context &other, CopyMode mode );
		/// An owning copy.
		Context( const Context &other );
		/// An owning copy that can be cancelled through `canceller`, which
		/// must outlive it. Throws when the source already has a canceller.
		Context( const Context &other, const Tavrix::Canceller &canceller );
		/// An owning copy, without the source's canceller when
		/// `omitCanceller` is true.
		Context( const Context &other, bool omitCanceller );
		~Context() override;

		Context &operator = ( const Context & ) = delete;

		/// Emitted with the context and the variable's name after a variable
		/// changes, on the thread that changed it.
		using ChangedSignal = boost::signals2::signal<void ( const Context *context, const Tavrix::InternedString &name )>;

		/// The record of one variable: the type id of the typed data class that
		/// holds values of its type, a pointer to the value, and the hash of the
		/// value under the variable's name. The record never owns the value, and
		/// copying it copies only the pointer.
		///
		/// A process-wide registry gives, per type id, the functions through which
		/// contexts copy, compare and convert values without knowing their types.
		/// It holds 27 types from the start (the scalars, strings, Imath values and
		/// vectors that scripts and nodes use most); `registerType` adds more.
		/// Records of other types can still be stored through the editable scopes,
		/// hashed, read and removed, but not copied into an owning context or turned
		/// into data.
		class Value
		{

			public :

				/// The empty record: type id 0, no value and the zero hash.
				Value() : m_typeId( 0 ), m_value( nullptr ) {}
				Value( Tavrix::TypeId typeId, const void *value, const Tavrix::MurmurHash &hash )
					: m_typeId( typeId ), m_value( value ), m_hash( hash )
				{
				}
				/// The record of a variable `name` whose value is `*value`, with its
				/// hash: the value, the type id (4 bytes) and the address of the
				/// name's text (8 bytes), or zero for names beginning "ui:".
				template<typename T, typename = std::enable_if_t<!std::is_base_of_v<Tavrix::Data, T>>>
				Value( const Tavrix::InternedString &name, const T *value );
				/// The record of the value held inside `data`, which must be of a
				/// registered type and outlive the record.
				Value( const Tavrix::InternedString &name, const Tavrix::Data *data );

				Tavrix::TypeId typeId() const { return m_typeId; }
				const void *rawValue() const { return m_value; }
				template<typename T>
				const T &value() const { return *static_cast<const T *>( m_value ); }
				const Tavrix::MurmurHash &hash() const { return m_hash; }

				/// Same type and the same pointer, or equal values. Hashes are not
				/// compared.
				bool operator == ( const Value &other ) const;
				bool operator != ( const Value &other ) const { return !( *this == other ); }

				/// A new data object holding a copy of the value.
				Tavrix::DataPtr makeData() const;
				/// A record of the same type and hash pointing into a new copy of the
				/// value, which `owner` is made to hold.
				Value copy( Tavrix::ConstDataPtr &owner ) const;
				/// True when the record points at the value inside `data`.
				bool references( const Tavrix::Data *data ) const;
				/// Throws when the hash is not the one the value and `name` give (a
				/// borrowed value that changed after it was stored).
				void validate( const Tavrix::InternedString &name ) const;

				struct TypeFunctions
				{
					Tavrix::DataPtr (*makeData)( const Value &value, const void **valueOut );
					bool (*isEqual)( const Value &a, const Value &b );
					Value (*constructFromData)( const Tavrix::InternedString &name, const Tavrix::Data *data );
					const void *(*valueFromData)( const Tavrix::Data *data );
					void (*validate)( const Tavrix::InternedString &name, const Value &value );
				};

				using TypeMap = boost::container::flat_map<Tavrix::TypeId, TypeFunctions>;

				/// The registry, sorted by type id. Fill it only while libraries
				/// load: it is read without a lock.
				static TypeMap &typeMap();
				/// Throws for a type that is not registered.
				static const TypeFunctions &typeFunctions( Tavrix::TypeId typeId );

				/// Registers the typed data class `DataType` (replacing any entry of
				/// its type id), so that contexts can copy and compare its values.
				template<typename DataType>
				static void registerType();

			private :

				friend class Context;

				template<typename DataType>
				static void insertType( TypeMap &typeMap );

				[[noreturn]] static void throwInvalidHash( const Tavrix::InternedString &name );

				static bool hashesName( const Tavrix::InternedString &name )
				{
					const std::string &s = name.string();
					return !( s.size() >= 3 && s[0] == 'u' && s[1] == 'i' && s[2] == ':' );
				}

				Tavrix::TypeId m_typeId;
				const void *m_value;
				Tavrix::MurmurHash m_hash;

		};

		class Scope;
		class EditableScope;
		class SubstitutionProvider;

		/// \name Setting
		/// Setting a variable to a value equal to the one it holds changes
		/// nothing and emits nothing once the changed signal exists.
		//@{

		/// Stores a copy of `value`, in data that the context owns. For bool,
		/// int, float and std::string.
		template<typename T, typename = std::enable_if_t<Detail::isOwningContextType<T>>>
		void set( const Tavrix::InternedString &name, const T &value );
		/// Stores a deep copy of `value`, which must be of a registered type
		/// (see `Value::registerType`); other types throw and leave the
		/// context as it was.
		void set( const Tavrix::InternedString &name, const Tavrix::Data *value );

		void setFrame( float frame );
		void setFramesPerSecond( float framesPerSecond );
		/// Sets the frame to `seconds` times the frames per second.
		void setTime( float seconds );

		/// Stores `value` as it is, owned or borrowed: a borrowed value must
		/// stay alive and unchanged for as long as the context holds it.
		void internalSet( const Tavrix::InternedString &name, const Value &value );

		//@}

		/// \name Reading
		/// `T` is the value type (`float`) or its typed data class
		/// (`Tavrix::FloatData`); the result is the value either way. A
		/// variable of another type throws.
		//@{

		/// The value of a variable; throws when there is none.
		template<typename T>
		const Detail::ContextVariableTypeT<T> &get( const Tavrix::InternedString &name ) const;
		/// The value of a variable, or null when there is none.
		template<typename T>
		const Detail::ContextVariableTypeT<T> *find( const Tavrix::InternedString &name ) const;

		float getFrame() const;
		float getFramesPerSecond() const;
		/// The frame divided by the frames per second.
		float getTime() const;

		/// A new data object holding a copy of the value.
		Tavrix::DataPtr getAsData( const Tavrix::InternedString &name ) const;
		/// As above, but `defaultValue` for a variable that does not exist.
		Tavrix::DataPtr getAsData( const Tavrix::InternedString &name, const Tavrix::DataPtr &defaultValue ) const;

		/// Appends the variables' names, in the table's order (by handle, not
		/// alphabetically), without clearing `names` first.
		void names( std::vector<Tavrix::InternedString> &names ) const;

		/// The hash stored for one variable's value (zero for names beginning
		/// "ui:"); throws when there is no such variable.
		Tavrix::MurmurHash variableHash( const Tavrix::InternedString &name ) const;

		/// The hash of all the variables, whatever the order they were set
		/// in. Variables whose names begin "ui:" are not part of it. Contains
		/// the addresses of interned names, so it is only meaningful within
		/// one process.
		Tavrix::MurmurHash hash() const { return m_hash; }

		/// Equal variables: same names, types and values. Cancellers are not
		/// compared.
		bool operator == ( const Context &other ) const;
		bool operator != ( const Context &other ) const { return !( *this == other ); }

		/// `text` with the substitutions of the `Tavrix::StringAlgo` mask
		/// made from this context's variables (see `SubstitutionProvider`).
		std::string substitute( const std::string &text, unsigned substitutions ) const;

		//@}

		/// \name Removing
		//@{

		/// Removes a variable; does nothing when there is none.
		void remove( const Tavrix::InternedString &name );
		/// Removes every variable whose name matches the space-separated list
		/// of glob patterns (`Tavrix::StringAlgo::match`). An empty list
		/// removes nothing.
		void removeMatching( const std::string &patterns );

		//@}

		/// Created on first use. From then on, every change compares the new
		/// value with the old one first, to emit only for real changes.
		ChangedSignal &changedSignal();

		/// The canceller that processes in this context check before they
		/// start, or null.
		const Tavrix::Canceller *canceller() const { return m_canceller; }

		/// The current context of the calling thread: that of the innermost
		/// scope, or the library's default context outside every scope.
		static const Context *current();

		/// Contexts are made and destroyed for every editable scope, so each
		/// thread keeps a few freed ones for reuse instead of going to the
		/// heap each time.
		static void *operator new( size_t size );
		static void operator delete( void *address, size_t size );

	private :

		friend class ProcessException;

		/// An owning copy for keeping with an error report, which must not
		/// fail: no canceller (which may not outlive the report), and values
		/// of types that cannot be copied are left out.
		enum class ErrorCopy { Tag };
		Context( const Context &other, ErrorCopy );

		void copyFrom( const Context &other, CopyMode mode, bool omitUnsupported );

		struct Variable
		{
			Tavrix::InternedString name;
			Value value;
		};
		using Variables = boost::container::small_vector<Variable, 16>;
		struct Allocation
		{
			Tavrix::InternedString name;
			Tavrix::ConstDataPtr data;
		};
		using Allocations = boost::container::small_vector<Allocation, 4>;

		/// The first entry of a table sorted by name handle whose name is not
		/// before `name`.
		template<typename Table>
		static auto lowerBound( Table &table, const Tavrix::InternedString &name )
		{
			return std::lower_bound(
				table.begin(), table.end(), name.handle(),
				[] ( const auto &entry, const std::string *handle ) { return entry.name.handle() < handle; }
			);
		}

		const Variable *findVariable( const Tavrix::InternedString &name ) const;
		/// Stores a record, returning false when the changed signal exists
		/// and the variable already held an equal value. Emits nothing:
		/// callers emit once their own bookkeeping is done, so that a slot
		/// that throws cannot leave a record pointing at released data.
		bool store( const Tavrix::InternedString &name, const Value &value );
		void setAllocated( const Tavrix::InternedString &name, const Tavrix::ConstDataPtr &data, const Value &value );
		void emitChanged( const Tavrix::InternedString &name );

		[[noreturn]] static void throwMissing( const Tavrix::InternedString &name );
		[[noreturn]] static void throwWrongType( const char *typeName );

		Variables m_variables;
		std::unique_ptr<ChangedSignal> m_changedSignal;
		/// The sum of the variables' hashes, word by word, kept up to date
		/// by every change.
		Tavrix::MurmurHash m_hash;
		const Tavrix::Canceller *m_canceller;
		/// The data owned by this context, by name.
		Allocations m_allocations;

};

/// Makes a context current on the calling thread for the scope's lifetime.
class Context::Scope : private ThreadState::Scope
{

	public :

		/// Makes `context` current; a null context changes nothing and costs
		/// nothing. The context must outlive the scope.
		explicit Scope( const Context *context );
		~Scope();

};

/// Makes current a cheap copy of a context that can then be varied for the
/// work done inside the scope, without copying values: the copy borrows the
/// values of the context it copied, and `set` borrows the caller's. Nodes
/// that change the context for their inputs use one per evaluation.
///
/// The copied context must stay alive and unchanged while the scope lasts
/// (it does when it is the current context of an enclosing scope), and so
/// must every value lent through `set`.
class Context::EditableScope : public ThreadState::Scope
{

	public :

		/// Pushes the current thread state with a copy of `context` (not null)
		/// as its context.
		explicit EditableScope( const Context *context );
		/// Pushes `threadState` (its process and monitors included) with a
		/// copy of its context.
		explicit EditableScope( const ThreadState &threadState );
		~EditableScope();

		/// The scope's own context.
		const Context *context() const { return m_context.get(); }

		/// Stores `*value` under `name` without copying it: the caller keeps
		/// it alive and unchanged until the scope ends or the variable is
		/// replaced or removed. For every typed data value type (scalars,
		/// strings, Imath values, vectors, splines, dates and more).
		template<typename T, typename = std::enable_if_t<!std::is_base_of_v<Tavrix::Data, T>>>
		void set( const Tavrix::InternedString &name, const T *value )
		{
			m_context->internalSet( name, Value( name, value ) );
		}

		/// Stores a record built elsewhere, as `Context::internalSet` does.
		void internalSet( const Tavrix::InternedString &name, const Value &value )
		{
			m_context->internalSet( name, value );
		}

		/// Stores a deep copy of `value`, owned by the scope's context.
		void setAllocated( const Tavrix::InternedString &name, const Tavrix::Data *value );

		/// Sets "frame" to a float that the scope holds itself: varying the
		/// frame allocates nothing.
		void setFrame( float frame );
		/// Borrows the caller's float.
		void setFramesPerSecond( const float *framesPerSecond );
		/// Stores a copy owned by the scope's context.
		void setFramesPerSecond( float framesPerSecond );
		void setTime( float seconds );

		void remove( const Tavrix::InternedString &name );
		void removeMatching( const std::string &patterns );

	private :

		ContextPtr m_context;
		float m_frameStorage;

};

/// Gives `Tavrix::StringAlgo::substitute` the frame and the variables of a
/// context as text. Variables that the context lacks are looked up in the
/// process environment as it was when the library loaded.
class Context::SubstitutionProvider : public Tavrix::StringAlgo::VariableProvider
{

	public :

		explicit SubstitutionProvider( const Context *context );
		~SubstitutionProvider() override;

		/// The frame rounded to the nearest integer, halves away from zero.
		int frame() const override;
		/// Floats as by "%.9g", ints in decimal, strings and interned strings
		/// as they are (to be substituted in turn), vectors of interned
		/// strings as a path ("/a/b", or "/" when empty); any other type
		/// gives "". Numbers are written the same whatever the locale.
		const std::string &variable( const boost::string_view &name, bool &recurse ) const override;

	private :

		const Context *m_context;
		// Holds the text of formatted values between calls.
		mutable std::string m_formattedString;

};

// Implementation of the templates
// -------------------------------

template<typename T, typename>
Context::Value::Value( const Tavrix::InternedString &name, const T *value )
	: m_typeId( Tavrix::TypedData<T>::staticTypeId() ), m_value( value )
{
	if( hashesName( name ) )
	{
		Tavrix::Detail::valueHash( m_hash, *value );
		m_hash.append( m_typeId );
		const std::string *handle = name.handle();
		m_hash.appendBytes( &handle, sizeof( handle ) );
	}
}

template<typename DataType>
void Context::Value::registerType()
{
	insertType<DataType>( typeMap() );
}

template<typename DataType>
void Context::Value::insertType( TypeMap &typeMap )
{
	using T = typename DataType::ValueType;

	TypeFunctions functions;
	functions.makeData = [] ( const Value &value, const void **valueOut ) -> Tavrix::DataPtr {
		boost::intrusive_ptr<DataType> data = new DataType( *static_cast<const T *>( value.m_value ) );
		if( valueOut )
		{
			*valueOut = &data->readable();
		}
		return data;
	};
	functions.isEqual = [] ( const Value &a, const Value &b ) {
		return Tavrix::Detail::valueEqual( *static_cast<const T *>( a.m_value ), *static_cast<const T *>( b.m_value ) );
	};
	functions.constructFromData = [] ( const Tavrix::InternedString &name, const Tavrix::Data *data ) {
		return Value( name, &static_cast<const DataType *>( data )->readable() );
	};
	functions.valueFromData = [] ( const Tavrix::Data *data ) -> const void * {
		return &static_cast<const DataType *>( data )->readable();
	};
	functions.validate = [] ( const Tavrix::InternedString &name, const Value &value ) {
		if( Value( name, static_cast<const T *>( value.m_value ) ).m_hash != value.m_hash )
		{
			throwInvalidHash( name );
		}
	};
	typeMap[DataType::staticTypeId()] = functions;
}

inline const Context::Variable *Context::findVariable( const Tavrix::InternedString &name ) const
{
	auto it = lowerBound( m_variables, name );
	return it != m_variables.end() && it->name == name ? &*it : nullptr;
}

template<typename T>
const Detail::ContextVariableTypeT<T> *Context::find( const Tavrix::InternedString &name ) const
{
	using ValueType = Detail::ContextVariableTypeT<T>;
	const Variable *variable = findVariable( name );
	if( !variable )
	{
		return nullptr;
	}
	if( variable->value.typeId() != Tavrix::TypedData<ValueType>::staticTypeId() )
	{
		throwWrongType( Tavrix::TypedData<ValueType>::staticTypeName() );
	}
	return &variable->value.template value<ValueType>();
}

template<typename T>
const Detail::ContextVariableTypeT<T> &Context::get( const Tavrix::InternedString &name ) const
{
	const Detail::ContextVariableTypeT<T> *value = find<T>( name );
	if( !value )
	{
		throwMissing( name );
	}
	return *value;
}

} // namespace Korvel
