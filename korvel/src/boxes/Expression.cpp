#include "Korvel/boxes/Expression.h"

#include "Korvel/computation/Context.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/private/FirstException.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedObjectPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/MessageHandler.h"

#include "boost/bind/bind.hpp"
#include "boost/format.hpp"

#include <algorithm>

using namespace Korvel;
using namespace Tavrix;
using namespace boost::placeholders;

KORVEL_DEFINE_RUNTIMETYPED( Expression );

namespace
{

/// The one text for a language without an engine, whether met when the
/// expression is set, when it is loaded or when it is computed.
[[noreturn]] void throwNoEngine( const std::string &language )
{
	throw Exception( boost::str( boost::format( "Failed to create engine for language \"%s\"" ) % language ) );
}

/// Calls `f` with each child of `parent` that is a value plug, in order.
template<typename Parent, typename F>
void forEachValueChild( Parent *parent, F &&f )
{
	using Child = std::conditional_t<std::is_const_v<Parent>, const ValuePlug, ValuePlug>;
	for( const auto &child : parent->children() )
	{
		if( child->isInstanceOf( ValuePlugTypeId ) )
		{
			f( static_cast<Child *>( child.get() ) );
		}
	}
}

/// Refuses plugs that the node cannot make proxies for, before anything
/// changes: null plugs, which an engine should never report, and plugs both
/// read and written, which would feed themselves.
void checkPlugs( const Expression *node, const std::string &language, const std::vector<ValuePlug *> &inPlugs, const std::vector<ValuePlug *> &outPlugs )
{
	const auto isNull = []( const ValuePlug *plug ) { return !plug; };
	if( std::any_of( inPlugs.begin(), inPlugs.end(), isNull ) || std::any_of( outPlugs.begin(), outPlugs.end(), isNull ) )
	{
		throw Exception( boost::str( boost::format( "Engine for language \"%s\" reported a null plug" ) % language ) );
	}

	std::vector<ValuePlug *> sortedInPlugs( inPlugs );
	std::sort( sortedInPlugs.begin(), sortedInPlugs.end() );
	for( const ValuePlug *plug : outPlugs )
	{
		if( std::binary_search( sortedInPlugs.begin(), sortedInPlugs.end(), plug ) )
		{
			throw Exception( boost::str( boost::format( "Cannot both read from and write to plug \"%s\"" ) % plug->relativeName( node->parent() ) ) );
		}
	}
}

} // namespace

//////////////////////////////////////////////////////////////////////////
// Expression
//////////////////////////////////////////////////////////////////////////

size_t Expression::g_firstPlugIndex = 0;

Expression::Expression( const std::string &name )
	:	ComputeNode( name )
{
	storeIndexOfNextChild( g_firstPlugIndex );
	addChild( new StringPlug( "__engine", Plug::In, "", Plug::Cacheable, /* substitutions = */ 0 ) );
	addChild( new StringPlug( "__expression", Plug::In, "", Plug::Cacheable, /* substitutions = */ 0 ) );
	addChild( new ValuePlug( "__in", Plug::In, Plug::Serialisable | Plug::Cacheable ) );
	addChild( new ValuePlug( "__out", Plug::Out ) );
	addChild( new ObjectVectorPlug( "__execute", Plug::Out, new ObjectVector ) );

	plugSetSignal().connect( boost::bind( &Expression::plugSet, this, _1 ) );
}

Expression::~Expression()
{
}

StringPlug *Expression::enginePlug()
{
	return getChild<StringPlug>( g_firstPlugIndex );
}

const StringPlug *Expression::enginePlug() const
{
	return getChild<StringPlug>( g_firstPlugIndex );
}

StringPlug *Expression::expressionPlug()
{
	return getChild<StringPlug>( g_firstPlugIndex + 1 );
}

const StringPlug *Expression::expressionPlug() const
{
	return getChild<StringPlug>( g_firstPlugIndex + 1 );
}

ValuePlug *Expression::inPlug()
{
	return getChild<ValuePlug>( g_firstPlugIndex + 2 );
}

const ValuePlug *Expression::inPlug() const
{
	return getChild<ValuePlug>( g_firstPlugIndex + 2 );
}

ValuePlug *Expression::outPlug()
{
	return getChild<ValuePlug>( g_firstPlugIndex + 3 );
}

const ValuePlug *Expression::outPlug() const
{
	return getChild<ValuePlug>( g_firstPlugIndex + 3 );
}

ObjectVectorPlug *Expression::executePlug()
{
	return getChild<ObjectVectorPlug>( g_firstPlugIndex + 4 );
}

const ObjectVectorPlug *Expression::executePlug() const
{
	return getChild<ObjectVectorPlug>( g_firstPlugIndex + 4 );
}

void Expression::setExpression( const std::string &expression, const std::string &language )
{
	std::string currentLanguage;
	if( getExpression( currentLanguage ) == expression && currentLanguage == language )
	{
		return;
	}

	auto state = std::make_shared<State>();
	state->engine = Engine::create( language );
	if( !state->engine )
	{
		throwNoEngine( language );
	}

	std::vector<ValuePlug *> inPlugs, outPlugs;
	state->engine->parse( this, expression, inPlugs, outPlugs, state->contextNames );
	checkPlugs( this, language, inPlugs, outPlugs );

	// Undone last, once the whole change has been reverted.
	Action::enact( this, Action::Function(), [this] { m_expressionChangedSignal( this ); } );

	const std::string internal = rebuild( state, inPlugs, outPlugs, expression );

	// Setting the text again makes it a change, so that anything that
	// reacts to the plug hears of the new proxies behind the same text.
	// A slot that throws has not stopped a set, which is made whole before
	// it throws: the change is completed before the error goes on.
	Detail::FirstException error;
	error.run( [&] { enginePlug()->setValue( language ); } );
	if( expressionPlug()->getValue() == internal )
	{
		error.run( [&] { expressionPlug()->setValue( "" ); } );
	}
	error.run( [&] { expressionPlug()->setValue( internal ); } );

	Action::enact( this, [this] { m_expressionChangedSignal( this ); }, Action::Function() );
	error.rethrow();
}

std::string Expression::getExpression( std::string &language ) const
{
	language = enginePlug()->getValue();
	return transcribe( expressionPlug()->getValue(), /* toInternalForm = */ false );
}

Expression::ExpressionChangedSignal &Expression::expressionChangedSignal()
{
	return m_expressionChangedSignal;
}

std::string Expression::identifier( const ValuePlug *plug ) const
{
	return m_state ? m_state->engine->identifier( this, plug ) : std::string();
}

void Expression::languages( std::vector<std::string> &languages )
{
	Engine::registeredEngines( languages );
}

std::string Expression::defaultExpression( const ValuePlug *output, const std::string &language )
{
	EnginePtr engine = Engine::create( language );
	if( !engine )
	{
		throwNoEngine( language );
	}
	return engine->defaultExpression( output );
}

void Expression::affects( const Plug *input, AffectedPlugsContainer &outputs ) const
{
	ComputeNode::affects( input, outputs );

	if( input == expressionPlug() || input == enginePlug() || inPlug()->isAncestorOf( input ) )
	{
		outputs.push_back( executePlug() );
	}
	else if( input == executePlug() )
	{
		// Dirty propagation deals in leaf plugs only.
		for( RecursivePlugIterator it( outPlug() ); !it.done(); ++it )
		{
			if( it->children().empty() )
			{
				outputs.push_back( it.get() );
			}
		}
	}
}

void Expression::hash( const ValuePlug *output, const Context *context, MurmurHash &h ) const
{
	ComputeNode::hash( output, context, h );

	if( output == executePlug() )
	{
		enginePlug()->hash( h );
		expressionPlug()->hash( h );
		forEachValueChild( inPlug(), [&h]( const ValuePlug *proxy ) {
			proxy->hash( h );
			h.append( static_cast<int>( proxy->typeId() ) );
		} );
		forEachValueChild( outPlug(), [&h]( const ValuePlug *proxy ) {
			h.append( static_cast<int>( proxy->typeId() ) );
		} );
		if( m_state && !m_state->contextNames.empty() )
		{
			// The context's lookup of a stored hash throws for a missing
			// variable; its names are asked once instead, into a list kept
			// per thread, free of allocations once warm.
			thread_local std::vector<InternedString> names;
			names.clear();
			context->names( names );
			for( const InternedString &name : m_state->contextNames )
			{
				const bool present = std::find( names.begin(), names.end(), name ) != names.end();
				h.append( present ? context->variableHash( name ) : MurmurHash() );
			}
		}
	}
	else if( outPlug()->isAncestorOf( output ) )
	{
		executePlug()->hash( h );
		h.append( static_cast<int>( output->typeId() ) );
	}
}

void Expression::compute( ValuePlug *output, const Context *context ) const
{
	if( output == executePlug() )
	{
		if( !m_state )
		{
			// A text without an engine was loaded in a language that no
			// library registered: computing it must not look like success.
			if( !expressionPlug()->getValue().empty() )
			{
				throwNoEngine( enginePlug()->getValue() );
			}
			output->setToDefault();
			return;
		}
		std::vector<const ValuePlug *> proxyInputs;
		forEachValueChild( inPlug(), [&proxyInputs]( const ValuePlug *proxy ) { proxyInputs.push_back( proxy ); } );
		static_cast<ObjectVectorPlug *>( output )->setValue( m_state->engine->execute( context, proxyInputs ) );
		return;
	}

	const ValuePlug *out = outPlug();
	const ValuePlug *topLevelOutput = output;
	while( topLevelOutput && topLevelOutput->parent() != out )
	{
		topLevelOutput = topLevelOutput->parent<ValuePlug>();
	}
	if( !topLevelOutput )
	{
		ComputeNode::compute( output, context );
		return;
	}

	ConstObjectVectorPtr results = executePlug()->getValue();
	// A value plug's children are all value plugs, so the output's place
	// among them is its index, which costs nothing to find.
	const size_t index = topLevelOutput->index();

	if( m_state && index < results->members().size() )
	{
		m_state->engine->apply( output, topLevelOutput, results->members()[index].get() );
	}
	else
	{
		output->setToDefault();
	}
}

ValuePlug::CachePolicy Expression::computeCachePolicy( const ValuePlug *output ) const
{
	if( output == executePlug() )
	{
		return m_state ? m_state->engine->executeCachePolicy() : ValuePlug::CachePolicy::Legacy;
	}
	return ComputeNode::computeCachePolicy( output );
}

std::string Expression::transcribe( const std::string &expression, bool toInternalForm ) const
{
	return transcribe( m_state ? m_state->engine.get() : nullptr, expression, toInternalForm );
}

std::string Expression::transcribe( const Engine *engine, const std::string &expression, bool toInternalForm ) const
{
	if( !engine )
	{
		return expression;
	}

	std::vector<const ValuePlug *> internalPlugs, externalPlugs;
	forEachValueChild( inPlug(), [&]( const ValuePlug *proxy ) {
		internalPlugs.push_back( proxy );
		externalPlugs.push_back( proxy->getInput<ValuePlug>() );
	} );
	forEachValueChild( outPlug(), [&]( const ValuePlug *proxy ) {
		internalPlugs.push_back( proxy );
		const Plug::OutputContainer &outputs = proxy->outputs();
		externalPlugs.push_back( outputs.empty() ? nullptr : dynamic_cast<const ValuePlug *>( outputs.front() ) );
	} );

	if( toInternalForm )
	{
		return engine->replace( this, expression, externalPlugs, internalPlugs );
	}
	return engine->replace( this, expression, internalPlugs, externalPlugs );
}

void Expression::updatePlugs( const std::vector<ValuePlug *> &inPlugs, const std::vector<ValuePlug *> &outPlugs )
{
	ValuePlug *in = inPlug();
	for( size_t i = 0; i < inPlugs.size(); ++i )
	{
		updatePlug( in, i, inPlugs[i] );
	}
	removeChildren( in, inPlugs.size() );

	ValuePlug *out = outPlug();
	for( size_t i = 0; i < outPlugs.size(); ++i )
	{
		updatePlug( out, i, outPlugs[i] );
	}
	removeChildren( out, outPlugs.size() );
}

void Expression::updatePlug( ValuePlug *parentPlug, size_t index, ValuePlug *plug )
{
	if( const ValuePlug *existing = parentPlug->getChild<ValuePlug>( index ) )
	{
		const bool isProxy = existing->direction() == Plug::In ? existing->getInput() == plug : plug->getInput() == existing;
		if( isProxy )
		{
			return;
		}
	}

	removeChildren( parentPlug, index );

	PlugPtr proxy = plug->createCounterpart( "p0", parentPlug->direction() );
	proxy->setFlags( Plug::Dynamic | Plug::Serialisable, true );
	parentPlug->addChild( proxy );

	if( proxy->direction() == Plug::In )
	{
		proxy->setInput( plug );
	}
	else
	{
		plug->setInput( proxy );
	}
}

void Expression::removeChildren( ValuePlug *parentPlug, size_t size )
{
	// From the end, so that each removal leaves the earlier children where
	// they are.
	while( parentPlug->children().size() > size )
	{
		PlugPtr child = static_cast<Plug *>( parentPlug->children().back().get() );
		child->removeOutputs();
		parentPlug->removeChild( child );
	}
}

std::string Expression::rebuild( const ConstStatePtr &state, const std::vector<ValuePlug *> &inPlugs, const std::vector<ValuePlug *> &outPlugs, const std::string &expression )
{
	const ConstStatePtr oldState = m_state;
	setState( state );
	try
	{
		updatePlugs( inPlugs, outPlugs );
		return transcribe( expression, /* toInternalForm = */ true );
	}
	catch( ... )
	{
		// The text is still the old one, so the engine and variables that
		// go with it come back; the proxies changed so far stay, undoable
		// together with the rest.
		setState( oldState );
		throw;
	}
}

void Expression::setState( const ConstStatePtr &state )
{
	if( state == m_state )
	{
		return;
	}
	Action::enact(
		this,
		[this, state] { m_state = state; },
		[this, oldState = m_state] { m_state = oldState; }
	);
}

void Expression::plugSet( Plug *plug )
{
	if( plug != expressionPlug() || m_state )
	{
		return;
	}

	ScriptNode *script = ancestor<ScriptNode>();
	if( script && ( script->currentActionStage() == Action::Undo || script->currentActionStage() == Action::Redo ) )
	{
		// The undo queue restores the engine itself, in step with the text.
		return;
	}

	const std::string language = enginePlug()->getValue();
	const std::string text = expressionPlug()->getValue();
	if( language.empty() || text.empty() )
	{
		return;
	}

	if( script && !script->isExecuting() )
	{
		msg( MessageHandler::Warning, "Expression::plugSet", "Unexpected change to __engine plug. Should you be calling setExpression() instead?" );
		return;
	}

	auto state = std::make_shared<State>();
	state->engine = Engine::create( language );
	if( !state->engine )
	{
		throwNoEngine( language );
	}

	// The script has restored the proxies and their connections, through
	// which the stored text reads as the plugs it refers to.
	const std::string external = transcribe( state->engine.get(), text, /* toInternalForm = */ false );
	std::vector<ValuePlug *> inPlugs, outPlugs;
	state->engine->parse( this, external, inPlugs, outPlugs, state->contextNames );
	checkPlugs( this, language, inPlugs, outPlugs );

	expressionPlug()->setValue( rebuild( state, inPlugs, outPlugs, external ) );
}

//////////////////////////////////////////////////////////////////////////
// Engine
//////////////////////////////////////////////////////////////////////////

Expression::Engine::Engine()
{
}

Expression::Engine::~Engine()
{
}

void Expression::Engine::registerEngine( const std::string &language, Creator creator )
{
	creators()[language] = std::move( creator );
}

Expression::EnginePtr Expression::Engine::create( const std::string &language )
{
	const Creators &c = creators();
	auto it = c.find( language );
	return it != c.end() && it->second ? it->second() : nullptr;
}

void Expression::Engine::registeredEngines( std::vector<std::string> &languages )
{
	for( const auto &creator : creators() )
	{
		languages.push_back( creator.first );
	}
}

Expression::Engine::Creators &Expression::Engine::creators()
{
	static Creators g_creators;
	return g_creators;
}
