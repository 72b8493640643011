#include "Korvel/computation/Context.h"

#include "ContextNames.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include <unistd.h>

using namespace Tavrix;
using namespace Korvel;

//////////////////////////////////////////////////////////////////////////
// Environment
//////////////////////////////////////////////////////////////////////////

namespace
{

using Environment = boost::container::flat_map<InternedString, InternedString>;

const Environment &environment()
{
	// Taken once, when first needed (the library's initialiser asks for it
	// as it loads); later changes of the environment are not seen.
	static const Environment g_environment = [] {
		Environment result;
		for( char **entry = environ; entry && *entry; ++entry )
		{
			const char *equals = std::strchr( *entry, '=' );
			if( !equals )
			{
				continue;
			}
			// Later entries win over earlier ones of the same name.
			result[InternedString( *entry, equals - *entry )] = InternedString( equals + 1 );
		}
		return result;
	}();
	return g_environment;
}

} // namespace

const InternedString *Korvel::Detail::environmentVariable( const InternedString &name )
{
	const Environment &env = environment();
	auto it = env.find( name );
	return it != env.end() ? &it->second : nullptr;
}

//////////////////////////////////////////////////////////////////////////
// SubstitutionProvider
//////////////////////////////////////////////////////////////////////////

Context::SubstitutionProvider::SubstitutionProvider( const Context *context )
	: m_context( context )
{
}

Context::SubstitutionProvider::~SubstitutionProvider() = default;

int Context::SubstitutionProvider::frame() const
{
	const float frame = std::round( m_context->getFrame() );
	// Frames beyond the range of int (or NaN) would make the conversion
	// undefined.
	if( std::isnan( frame ) )
	{
		return 0;
	}
	if( frame >= 2147483648.0f )
	{
		return INT_MAX;
	}
	if( frame <= -2147483648.0f )
	{
		return INT_MIN;
	}
	return static_cast<int>( frame );
}

const std::string &Context::SubstitutionProvider::variable( const boost::string_view &name, bool &recurse ) const
{
	const InternedString internedName( name.data(), name.size() );
	const Variable *variable = m_context->findVariable( internedName );
	if( !variable )
	{
		if( const InternedString *value = Korvel::Detail::environmentVariable( internedName ) )
		{
			return value->string();
		}
		m_formattedString.clear();
		return m_formattedString;
	}

	// Numbers go through `std::to_chars`, which writes the classic "C" form
	// whatever the locale, so that a frame number never gains a thousands
	// separator or a decimal comma on its way into a file name.
	char buffer[64];
	const Value &value = variable->value;
	switch( value.typeId() )
	{
		case FloatDataTypeId :
		{
			char *end = std::to_chars( buffer, buffer + sizeof( buffer ), value.value<float>(), std::chars_format::general, 9 ).ptr;
			m_formattedString.assign( buffer, end );
			return m_formattedString;
		}
		case IntDataTypeId :
		{
			char *end = std::to_chars( buffer, buffer + sizeof( buffer ), value.value<int>() ).ptr;
			m_formattedString.assign( buffer, end );
			return m_formattedString;
		}
		case StringDataTypeId :
			recurse = true;
			return value.value<std::string>();
		case InternedStringDataTypeId :
			recurse = true;
			return value.value<InternedString>().string();
		case InternedStringVectorDataTypeId :
		{
			const std::vector<InternedString> &path = value.value<std::vector<InternedString>>();
			m_formattedString.clear();
			for( const InternedString &element : path )
			{
				m_formattedString += '/';
				m_formattedString += element.string();
			}
			if( path.empty() )
			{
				m_formattedString = "/";
			}
			return m_formattedString;
		}
		default :
			m_formattedString.clear();
			return m_formattedString;
	}
}

//////////////////////////////////////////////////////////////////////////
// Context::substitute
//////////////////////////////////////////////////////////////////////////

std::string Context::substitute( const std::string &text, unsigned substitutions ) const
{
	const SubstitutionProvider provider( this );
	return StringAlgo::substitute( text, provider, substitutions );
}
