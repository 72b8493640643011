#pragma once

#include "Korvel/computation/Context.h"
#include "Korvel/graph/GraphComponent.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/Set.h"

#include "Tavrix/SimpleTypedData.h"

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport
{

/// Stands in for the scripting bindings' serialise hook while it lives. It
/// runs nothing: each call records the parent, the names of the filter's
/// members (graph components only) and the current context's variables as
/// "name=value" texts, and answers with a fixed text.
class RecordingSerialiser
{

	public :

		struct Call
		{
			const Korvel::Node *parent;
			std::vector<std::string> filter;
			std::vector<std::string> variables;
		};

		explicit RecordingSerialiser( std::string text = "serialised" )
			:	m_previous( std::move( Korvel::ScriptNode::g_serialiseFunction ) )
		{
			Korvel::ScriptNode::g_serialiseFunction = [this, text]( const Korvel::Node *parent, const Korvel::Set *filter ) {
				Call call { parent, {}, {} };
				for( size_t i = 0; filter && i < filter->size(); ++i )
				{
					if( auto *component = dynamic_cast<const Korvel::GraphComponent *>( filter->member( i ) ) )
					{
						call.filter.push_back( component->getName().string() );
					}
				}
				const Korvel::Context *context = Korvel::Context::current();
				std::vector<Tavrix::InternedString> names;
				context->names( names );
				for( const auto &name : names )
				{
					call.variables.push_back( name.string() + "=" + variableText( context, name ) );
				}
				calls.push_back( std::move( call ) );
				return text;
			};
		}

		~RecordingSerialiser()
		{
			Korvel::ScriptNode::g_serialiseFunction = std::move( m_previous );
		}

		RecordingSerialiser( const RecordingSerialiser & ) = delete;
		RecordingSerialiser &operator = ( const RecordingSerialiser & ) = delete;

		std::vector<Call> calls;

	private :

		/// Bools as "true" or "false", floats and ints in decimal, anything
		/// else as "?".
		static std::string variableText( const Korvel::Context *context, const Tavrix::InternedString &name )
		{
			Tavrix::DataPtr data = context->getAsData( name );
			if( auto *b = Tavrix::runTimeCast<Tavrix::BoolData>( data.get() ) )
			{
				return b->readable() ? "true" : "false";
			}
			std::ostringstream text;
			if( auto *f = Tavrix::runTimeCast<Tavrix::FloatData>( data.get() ) )
			{
				text << f->readable();
			}
			else if( auto *i = Tavrix::runTimeCast<Tavrix::IntData>( data.get() ) )
			{
				text << i->readable();
			}
			else
			{
				text << "?";
			}
			return text.str();
		}

		Korvel::ScriptNode::SerialiseFunction m_previous;

};

} // namespace TestSupport
