#include "TypeIdCheck.h"

#include "Korvel/computation/ComputeNode.h"

#include "Tavrix/MessageHandler.h"

#include "boost/core/demangle.hpp"
#include "boost/format.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

using namespace Korvel;
using namespace Tavrix;

namespace
{

struct CheckedClass
{
	const std::type_info *type;
	TypeId typeId;
};

// The classes this thread has checked, each in the slot its `type_info`'s
// address maps to; the address is compared, never followed. Trivially
// constructible, so that a thread's first use initialises nothing; a class
// that loses its slot to another is merely checked again.
constexpr int g_checkedSlotBits = 6;
thread_local CheckedClass g_checkedClasses[1 << g_checkedSlotBits];

CheckedClass &checkedSlot( const std::type_info *type )
{
	const std::uint64_t address = reinterpret_cast<std::uintptr_t>( type );
	return g_checkedClasses[( address * 0x9E3779B97F4A7C15ull ) >> ( 64 - g_checkedSlotBits )];
}

/// The mangled name of a class, by which the classes are known once seen:
/// a `type_info` may belong to a library that is later unloaded, and two
/// libraries may each hold one for the same class. The mark with which the
/// compiler flags a class of an anonymous namespace is dropped, so that a
/// reloaded library's classes are known again; two such classes of one name
/// in different files are then taken for one.
std::string className( const std::type_info *type )
{
	const char *name = type->name();
	return std::string( *name == '*' ? name + 1 : name );
}

struct ClassesById
{
	std::mutex mutex;
	/// The classes seen under each id, the first one first.
	std::unordered_map<TypeId, std::vector<std::string>> classes;
};

ClassesById &classesById()
{
	// Never destroyed: nodes may hash on threads that end after the
	// library's statics are gone.
	static ClassesById *g_classesById = new ClassesById;
	return *g_classesById;
}

} // namespace

void Detail::checkOwnTypeId( const ComputeNode *node )
{
	const std::type_info *type = &typeid( *node );
	const TypeId typeId = node->typeId();
	CheckedClass &checked = checkedSlot( type );
	if( checked.type == type && checked.typeId == typeId )
	{
		return;
	}
	// Classes that share a slot evict each other from it; all the classes
	// this thread has checked are also kept here, so that such classes cost
	// a look-up rather than the process-wide lock at every hash.
	thread_local std::unordered_map<const std::type_info *, TypeId> t_allChecked;
	auto known = t_allChecked.find( type );
	if( known != t_allChecked.end() && known->second == typeId )
	{
		checked = { type, typeId };
		return;
	}

	const std::string name = className( type );
	std::string firstClass;
	{
		ClassesById &seen = classesById();
		std::lock_guard<std::mutex> lock( seen.mutex );
		std::vector<std::string> &classes = seen.classes[typeId];
		if( std::find( classes.begin(), classes.end(), name ) == classes.end() )
		{
			if( !classes.empty() )
			{
				firstClass = classes.front();
			}
			classes.push_back( name );
		}
	}
	checked = { type, typeId };
	t_allChecked[type] = typeId;

	// Outside the lock: the handler may do anything, reading plugs included.
	if( !firstClass.empty() )
	{
		msg(
			MessageHandler::Warning, "ComputeNode",
			boost::format( "Node classes \"%1%\" and \"%2%\" share type id %3%, so their hashes can collide and one can be given the other's cached values. Give each node class a type id of its own." )
				% boost::core::demangle( firstClass.c_str() ) % boost::core::demangle( name.c_str() ) % typeId
		);
	}
}
