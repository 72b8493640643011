#include "Korvel/computation/Context.h"

#include "ContextNames.h"

#include "Tavrix/Exception.h"

#include "boost/format.hpp"

#include <new>

#if defined( __SANITIZE_ADDRESS__ )
#include "sanitizer/asan_interface.h"
#define KORVEL_POISON( address, size ) ASAN_POISON_MEMORY_REGION( address, size )
#define KORVEL_UNPOISON( address, size ) ASAN_UNPOISON_MEMORY_REGION( address, size )
#else
#define KORVEL_POISON( address, size ) ( (void)( address ), (void)( size ) )
#define KORVEL_UNPOISON( address, size ) ( (void)( address ), (void)( size ) )
#endif

using namespace Tavrix;
using namespace Korvel;

//////////////////////////////////////////////////////////////////////////
// Names and load-time initialisation
//////////////////////////////////////////////////////////////////////////

const InternedString &Korvel::Detail::frameName()
{
	static const InternedString g_frame( "frame" );
	return g_frame;
}

const InternedString &Korvel::Detail::framesPerSecondName()
{
	static const InternedString g_framesPerSecond( "framesPerSecond" );
	return g_framesPerSecond;
}

namespace
{

// When the library loads: take the copy of the process environment that
// substitutions fall back to, register the value types and intern the
// built-in names, in that order. Each is also made on first use, so code
// that runs before this initialiser finds it ready too.
const bool g_initialised = [] {
	Korvel::Detail::environmentVariable( InternedString() );
	Context::Value::typeMap();
	Korvel::Detail::frameName();
	Korvel::Detail::framesPerSecondName();
	return true;
}();

/// The hash of a context whose variables hash to `total`, once a variable
/// that hashes to `removed` gives way to one that hashes to `added` (the
/// zero hash stands for no variable, to add or remove one alone). The
/// context's hash is the sum of its variables', word by word, so that it
/// does not depend on the order the variables were set in.
inline MurmurHash replaceVariableHash( const MurmurHash &total, const MurmurHash &removed, const MurmurHash &added )
{
	return MurmurHash( total.h1() - removed.h1() + added.h1(), total.h2() - removed.h2() + added.h2() );
}

} // namespace

//////////////////////////////////////////////////////////////////////////
// Reuse of freed contexts
//////////////////////////////////////////////////////////////////////////

namespace
{

/// The memory of a few freed contexts, kept by each thread for the next
/// context that it makes. Blocks may be freed on another thread than the
/// one that made them; they are plain memory by then.
class FreeList
{

	public :

		static constexpr size_t kCapacity = 16;

		FreeList() : m_size( 0 ) {}

		~FreeList()
		{
			while( m_size )
			{
				void *block = m_blocks[--m_size];
				KORVEL_UNPOISON( block, sizeof( Context ) );
				::operator delete( block );
			}
		}

		void *pop()
		{
			if( !m_size )
			{
				return nullptr;
			}
			void *block = m_blocks[--m_size];
			KORVEL_UNPOISON( block, sizeof( Context ) );
			return block;
		}

		bool push( void *block )
		{
			if( m_size == kCapacity )
			{
				return false;
			}
			KORVEL_POISON( block, sizeof( Context ) );
			m_blocks[m_size++] = block;
			return true;
		}

		/// The calling thread's list, made on first use. Null once the list
		/// has been destroyed as the thread ends: contexts freed by later
		/// thread-exit destructors go straight back to the heap.
		static FreeList *local()
		{
			FreeList *list = g_list;
			if( list == reinterpret_cast<FreeList *>( &g_list ) )
			{
				return nullptr;
			}
			return list ? list : make();
		}

	private :

		// A plain pointer, so that finding the list costs one thread-local
		// lookup without an initialisation guard. It points at itself once
		// the list is gone.
		static thread_local FreeList *g_list;

		friend struct FreeListOwner;

		static FreeList *make();

		void *m_blocks[kCapacity];
		size_t m_size;

};

thread_local FreeList *FreeList::g_list = nullptr;

/// Makes a thread's list and destroys it when the thread ends.
struct FreeListOwner
{
	FreeListOwner() { FreeList::g_list = &list; }
	// Marks the list gone before the member's destructor frees it.
	~FreeListOwner() { FreeList::g_list = reinterpret_cast<FreeList *>( &FreeList::g_list ); }
	FreeList list;
};

FreeList *FreeList::make()
{
	static thread_local FreeListOwner g_owner;
	return g_list;
}

} // namespace

void *Context::operator new( size_t size )
{
	if( size == sizeof( Context ) )
	{
		if( FreeList *list = FreeList::local() )
		{
			if( void *block = list->pop() )
			{
				return block;
			}
		}
	}
	return ::operator new( size );
}

void Context::operator delete( void *address, size_t size )
{
	if( size == sizeof( Context ) )
	{
		FreeList *list = FreeList::local();
		if( list && list->push( address ) )
		{
			return;
		}
	}
	::operator delete( address );
}

//////////////////////////////////////////////////////////////////////////
// Construction
//////////////////////////////////////////////////////////////////////////

Context::Context()
	: m_canceller( nullptr )
{
	set<float>( Korvel::Detail::frameName(), 1.0f );
	set<float>( Korvel::Detail::framesPerSecondName(), 24.0f );
}

Context::Context( const Context &other, CopyMode mode )
	: m_canceller( other.m_canceller )
{
	copyFrom( other, mode, /* omitUnsupported = */ false );
}

Context::Context( const Context &other )
	: Context( other, Owning )
{
}

Context::Context( const Context &other, const Canceller &canceller )
	: m_canceller( &canceller )
{
	if( other.m_canceller )
	{
		throw Exception( "Can't replace an existing Canceller" );
	}
	copyFrom( other, Owning, /* omitUnsupported = */ false );
}

Context::Context( const Context &other, bool omitCanceller )
	: m_canceller( omitCanceller ? nullptr : other.m_canceller )
{
	copyFrom( other, Owning, /* omitUnsupported = */ false );
}

Context::Context( const Context &other, ErrorCopy )
	: m_canceller( nullptr )
{
	copyFrom( other, Owning, /* omitUnsupported = */ true );
}

Context::~Context() = default;

void Context::copyFrom( const Context &other, CopyMode mode, bool omitUnsupported )
{
	// One spare entry, for the variable that a scope usually adds.
	m_variables.reserve( other.m_variables.size() + 1 );

	if( mode == NonOwning )
	{
		m_variables.assign( other.m_variables.begin(), other.m_variables.end() );
		m_hash = other.m_hash;
		return;
	}

	m_allocations.reserve( other.m_variables.size() + 1 );
	const Value::TypeMap &types = Value::typeMap();

	// Both tables are sorted by name handle, so one walk pairs each variable
	// with the data its source owns under the same name.
	auto allocation = other.m_allocations.begin();
	for( const Variable &variable : other.m_variables )
	{
		while( allocation != other.m_allocations.end() && allocation->name.handle() < variable.name.handle() )
		{
			++allocation;
		}

		if(
			allocation != other.m_allocations.end() && allocation->name == variable.name &&
			variable.value.references( allocation->data.get() )
		)
		{
			m_allocations.push_back( *allocation );
			m_variables.push_back( variable );
		}
		else
		{
			if( omitUnsupported && types.find( variable.value.typeId() ) == types.end() )
			{
				continue;
			}
			ConstDataPtr owner;
			const Value copy = variable.value.copy( owner );
			m_allocations.push_back( { variable.name, owner } );
			m_variables.push_back( { variable.name, copy } );
		}

		m_hash = replaceVariableHash( m_hash, MurmurHash(), variable.value.hash() );
	}
}

//////////////////////////////////////////////////////////////////////////
// Setting
//////////////////////////////////////////////////////////////////////////

template<typename T, typename Enabler>
void Context::set( const InternedString &name, const T &value )
{
	boost::intrusive_ptr<TypedData<T>> data = new TypedData<T>( value );
	setAllocated( name, data, Value( name, &data->readable() ) );
}

template void Context::set<bool>( const InternedString &name, const bool &value );
template void Context::set<int>( const InternedString &name, const int &value );
template void Context::set<float>( const InternedString &name, const float &value );
template void Context::set<std::string>( const InternedString &name, const std::string &value );

void Context::set( const InternedString &name, const Data *value )
{
	if( !value )
	{
		throw InvalidArgumentException( boost::str( boost::format( "Context variable \"%s\" cannot be set to null" ) % name.string() ) );
	}
	// Checked before copying, so that an unsupported type costs no copy.
	const Value::TypeFunctions &functions = Value::typeFunctions( value->typeId() );
	ConstDataPtr copy = boost::static_pointer_cast<const Data>( value->copy() );
	setAllocated( name, copy, functions.constructFromData( name, copy.get() ) );
}

void Context::setFrame( float frame )
{
	set<float>( Korvel::Detail::frameName(), frame );
}

void Context::setFramesPerSecond( float framesPerSecond )
{
	set<float>( Korvel::Detail::framesPerSecondName(), framesPerSecond );
}

void Context::setTime( float seconds )
{
	setFrame( seconds * getFramesPerSecond() );
}

void Context::internalSet( const InternedString &name, const Value &value )
{
	if( store( name, value ) )
	{
		emitChanged( name );
	}
}

bool Context::store( const InternedString &name, const Value &value )
{
	auto it = lowerBound( m_variables, name );

	MurmurHash previous;
	if( it != m_variables.end() && it->name == name )
	{
		if( m_changedSignal && it->value == value )
		{
			return false;
		}
		previous = it->value.hash();
		it->value = value;
	}
	else
	{
		m_variables.insert( it, Variable{ name, value } );
	}

	m_hash = replaceVariableHash( m_hash, previous, value.hash() );
	return true;
}

void Context::setAllocated( const InternedString &name, const ConstDataPtr &data, const Value &value )
{
	// Room for the data first: once the record is stored, nothing may fail
	// before the data it points into is kept.
	m_allocations.reserve( m_allocations.size() + 1 );
	if( !store( name, value ) )
	{
		return;
	}

	auto it = lowerBound( m_allocations, name );
	if( it != m_allocations.end() && it->name == name )
	{
		it->data = data;
	}
	else
	{
		m_allocations.insert( it, Allocation{ name, data } );
	}

	emitChanged( name );
}

void Context::emitChanged( const InternedString &name )
{
	if( m_changedSignal )
	{
		// A copy, in case the slots change the variable `name` refers to.
		const InternedString changed = name;
		( *m_changedSignal )( this, changed );
	}
}

//////////////////////////////////////////////////////////////////////////
// Reading
//////////////////////////////////////////////////////////////////////////

float Context::getFrame() const
{
	return get<float>( Korvel::Detail::frameName() );
}

float Context::getFramesPerSecond() const
{
	return get<float>( Korvel::Detail::framesPerSecondName() );
}

float Context::getTime() const
{
	return getFrame() / getFramesPerSecond();
}

DataPtr Context::getAsData( const InternedString &name ) const
{
	const Variable *variable = findVariable( name );
	if( !variable )
	{
		throwMissing( name );
	}
	return variable->value.makeData();
}

DataPtr Context::getAsData( const InternedString &name, const DataPtr &defaultValue ) const
{
	const Variable *variable = findVariable( name );
	return variable ? variable->value.makeData() : defaultValue;
}

void Context::names( std::vector<InternedString> &names ) const
{
	names.reserve( names.size() + m_variables.size() );
	for( const Variable &variable : m_variables )
	{
		names.push_back( variable.name );
	}
}

MurmurHash Context::variableHash( const InternedString &name ) const
{
	const Variable *variable = findVariable( name );
	if( !variable )
	{
		throwMissing( name );
	}
	return variable->value.hash();
}

bool Context::operator == ( const Context &other ) const
{
	if( m_variables.size() != other.m_variables.size() )
	{
		return false;
	}
	for( size_t i = 0, e = m_variables.size(); i < e; ++i )
	{
		const Variable &a = m_variables[i];
		const Variable &b = other.m_variables[i];
		if( a.name != b.name || a.value != b.value )
		{
			return false;
		}
	}
	return true;
}

void Context::throwMissing( const InternedString &name )
{
	throw Exception( boost::str( boost::format( "Context has no variable named \"%s\"" ) % name.string() ) );
}

void Context::throwWrongType( const char *typeName )
{
	throw Exception( boost::str( boost::format( "Context variable is not of type \"%s\"" ) % typeName ) );
}

//////////////////////////////////////////////////////////////////////////
// Removing
//////////////////////////////////////////////////////////////////////////

void Context::remove( const InternedString &name )
{
	auto it = lowerBound( m_variables, name );
	if( it == m_variables.end() || it->name != name )
	{
		return;
	}

	const InternedString removed = it->name;
	m_hash = replaceVariableHash( m_hash, it->value.hash(), MurmurHash() );
	m_variables.erase( it );
	emitChanged( removed );
}

void Context::removeMatching( const std::string &patterns )
{
	if( patterns.empty() )
	{
		return;
	}

	size_t i = 0;
	while( i < m_variables.size() )
	{
		const Variable &variable = m_variables[i];
		if( !StringAlgo::match( variable.name.string(), patterns ) )
		{
			++i;
			continue;
		}

		const InternedString removed = variable.name;
		m_hash = replaceVariableHash( m_hash, variable.value.hash(), MurmurHash() );
		m_variables.erase( m_variables.begin() + i );
		if( m_changedSignal )
		{
			( *m_changedSignal )( this, removed );
			// The slots may have changed the table: carry on with the first
			// name after the one removed.
			i = std::upper_bound(
				m_variables.begin(), m_variables.end(), removed.handle(),
				[] ( const std::string *handle, const Variable &v ) { return handle < v.name.handle(); }
			) - m_variables.begin();
		}
	}
}

//////////////////////////////////////////////////////////////////////////
// Signal and current context
//////////////////////////////////////////////////////////////////////////

Context::ChangedSignal &Context::changedSignal()
{
	if( !m_changedSignal )
	{
		m_changedSignal.reset( new ChangedSignal );
	}
	return *m_changedSignal;
}

const Context *Context::current()
{
	return ThreadState::current().m_context;
}
