#pragma once

#include "Korvel/computation/ComputeNode.h"

#include "Tavrix/InternedString.h"
#include "Tavrix/ObjectVector.h"
#include "Tavrix/RefCounted.h"

#include "boost/signals2/signal.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Korvel
{

class StringPlug;
template<typename T> class TypedObjectPlug;
using ObjectVectorPlug = TypedObjectPlug<Tavrix::ObjectVector>;

/// Drives plugs of other nodes from a short program text, the expression,
/// written in a language that some other library supplies as an `Engine`
/// registered under the language's name. The library itself knows no
/// language and never interprets the text: it hands the text to the engine,
/// which reports the plugs that the expression reads and writes and the
/// context variables that it reads.
///
/// For each plug read the node keeps an input proxy, a child of "__in" fed
/// from that plug, and for each plug written an output proxy, a child of
/// "__out" that feeds it. The text is stored referring to the proxies (the
/// internal form) and shown referring to the real plugs (the external form);
/// the engine rewrites one form into the other. A proxy that already points
/// at the right plug is kept, so that setting a new expression does not
/// reconnect what is unchanged.
///
/// The engine runs once per context for all the outputs: its results go to
/// "__execute", one per output proxy, and each output proxy applies its own.
class Expression : public ComputeNode
{

	public :

		explicit Expression( const std::string &name = defaultName<Expression>() );
		~Expression() override;

		KORVEL_DECLARE_RUNTIMETYPED( Expression, ComputeNode )

	public :

		class Engine;
		TAVRIX_DECLARE_PTR( Engine )

		using ExpressionChangedSignal = boost::signals2::signal<void ( Expression * )>;

		/// @name Plugs
		////////////////////////////////////////////////////////////////////
		/// @{
		/// The language name.
		StringPlug *enginePlug();
		const StringPlug *enginePlug() const;
		/// The expression, in internal form.
		StringPlug *expressionPlug();
		const StringPlug *expressionPlug() const;
		/// The input proxies.
		ValuePlug *inPlug();
		const ValuePlug *inPlug() const;
		/// The output proxies.
		ValuePlug *outPlug();
		const ValuePlug *outPlug() const;
		/// The engine's results, one per output proxy.
		ObjectVectorPlug *executePlug();
		const ObjectVectorPlug *executePlug() const;
		/// @}

		/// @name Expression
		////////////////////////////////////////////////////////////////////
		/// @{
		/// Parses `expression` (in external form) with a new engine for
		/// `language`, rebuilds the proxies and stores the text, as one
		/// undoable edit. Setting the expression and language the node
		/// already has changes nothing. Throws `Tavrix::Exception`, before
		/// changing anything, when no engine is registered for the language,
		/// when the engine's parse fails, or when the expression reads and
		/// writes the same plug. A failure part-way through the rebuilding
		/// of the proxies leaves the engine and context variables that match
		/// the stored text, and the edits made so far are undoable.
		void setExpression( const std::string &expression, const std::string &language );
		/// The expression in external form; the language goes to `language`.
		std::string getExpression( std::string &language ) const;
		/// Emitted once a change of the expression is complete: after
		/// `setExpression`, and after its undo and redo.
		ExpressionChangedSignal &expressionChangedSignal();
		/// How the language names `plug`; empty without an engine.
		std::string identifier( const ValuePlug *plug ) const;
		/// @}

		/// @name Languages
		////////////////////////////////////////////////////////////////////
		/// @{
		/// Appends the registered languages, in name order.
		static void languages( std::vector<std::string> &languages );
		/// The default expression of `language` for `output`. Throws
		/// `Tavrix::Exception` when no engine is registered for it.
		static std::string defaultExpression( const ValuePlug *output, const std::string &language );
		/// @}

		/// "__engine", "__expression" and the input proxies affect
		/// "__execute", which affects every leaf under "__out".
		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override;
		/// "__execute" hashes the text, the input proxies, the types of the
		/// proxies and the context variables the engine reported; an output
		/// proxy hashes "__execute" and its own type.
		void hash( const ValuePlug *output, const Context *context, Tavrix::MurmurHash &h ) const override;
		/// Throws `Tavrix::Exception` for "__execute" when the node has an
		/// expression but no engine (its language was not registered when
		/// the expression was loaded). Without an expression, "__execute" is
		/// empty and every output takes its default.
		void compute( ValuePlug *output, const Context *context ) const override;
		/// The engine's policy for "__execute" (Legacy without an engine).
		ValuePlug::CachePolicy computeCachePolicy( const ValuePlug *output ) const override;

	protected :

		/// @name Rebuilding
		////////////////////////////////////////////////////////////////////
		/// @{
		/// `expression` with every reference to a real plug rewritten to its
		/// proxy (`toInternalForm`) or the other way round; unchanged
		/// without an engine.
		std::string transcribe( const std::string &expression, bool toInternalForm ) const;
		/// Makes the proxies match the plugs read and written.
		void updatePlugs( const std::vector<ValuePlug *> &inPlugs, const std::vector<ValuePlug *> &outPlugs );
		/// Makes the child `index` of `parentPlug` a proxy of `plug`, keeping
		/// it when it is one already and otherwise removing it and every
		/// child after it first.
		void updatePlug( ValuePlug *parentPlug, size_t index, ValuePlug *plug );
		/// Disconnects and removes the children of `parentPlug` from the
		/// last down to index `size`.
		void removeChildren( ValuePlug *parentPlug, size_t size );
		/// @}

	private :

		/// The engine and the context variables it reported, which always
		/// change together, and together with the stored text. Replaced as
		/// a whole by edits, read as a whole by computes.
		struct State
		{
			EnginePtr engine;
			std::vector<Tavrix::InternedString> contextNames;
		};
		using ConstStatePtr = std::shared_ptr<const State>;

		/// Replaces the state, undoably.
		void setState( const ConstStatePtr &state );
		/// Takes `state` and makes the proxies for the plugs that its engine
		/// found in `expression`, returning the text in internal form. On a
		/// failure the old state comes back, to match the old text.
		std::string rebuild( const ConstStatePtr &state, const std::vector<ValuePlug *> &inPlugs, const std::vector<ValuePlug *> &outPlugs, const std::string &expression );
		std::string transcribe( const Engine *engine, const std::string &expression, bool toInternalForm ) const;

		/// Rebuilds the engine from the loaded text while a script is
		/// executed.
		void plugSet( Plug *plug );

		// Written only by edits, on the editing thread, which cancel the
		// background tasks that compute this node first; read by computes.
		ConstStatePtr m_state;
		ExpressionChangedSignal m_expressionChangedSignal;

		static size_t g_firstPlugIndex;

};

TAVRIX_DECLARE_PTR( Expression )

/// A language for expressions, implemented outside the library and
/// registered by name. The node creates an engine of its own with each
/// expression it parses, so an engine may keep what `parse` found for its
/// `execute`. `execute`, `apply` and `executeCachePolicy` are called from
/// many computing threads at once and must not change the engine.
class Expression::Engine : public Tavrix::RefCounted
{

	public :

		~Engine() override;

		/// Fills the three lists with the plugs that `expression` (in
		/// external form) reads and writes and the context variables that
		/// it reads. Throws for an expression that it cannot take.
		virtual void parse( Expression *node, const std::string &expression, std::vector<ValuePlug *> &inPlugs, std::vector<ValuePlug *> &outPlugs, std::vector<Tavrix::InternedString> &contextVariables ) = 0;
		/// One result per output proxy, in the order of the children of
		/// "__out", computed from the input proxies in `context`.
		virtual Tavrix::ConstObjectVectorPtr execute( const Context *context, const std::vector<const ValuePlug *> &proxyInputs ) const = 0;
		/// The cache policy for the results of `execute`.
		virtual ValuePlug::CachePolicy executeCachePolicy() const = 0;
		/// Sets `output`, which is the output proxy `topLevelOutput` or a
		/// plug below it, from the result `value` for that proxy.
		virtual void apply( ValuePlug *output, const ValuePlug *topLevelOutput, const Tavrix::Object *value ) const = 0;
		/// How the language names `plug` in the expressions of `node`.
		virtual std::string identifier( const Expression *node, const ValuePlug *plug ) const = 0;
		/// `expression` with each reference to `oldPlugs[i]` rewritten to
		/// `newPlugs[i]`; either may be null, leaving references alone.
		virtual std::string replace( const Expression *node, const std::string &expression, const std::vector<const ValuePlug *> &oldPlugs, const std::vector<const ValuePlug *> &newPlugs ) const = 0;
		/// The language's default expression for `output`.
		virtual std::string defaultExpression( const ValuePlug *output ) const = 0;

		/// @name Registry
		/// Filled when libraries load, or on the editing thread, and read
		/// on the editing thread: it takes no lock.
		////////////////////////////////////////////////////////////////////
		/// @{
		using Creator = std::function<EnginePtr ()>;
		using Creators = std::map<std::string, Creator>;

		/// Registers `creator` for `language`, replacing an earlier one.
		static void registerEngine( const std::string &language, Creator creator );
		/// A new engine for `language`, or null when none is registered.
		static EnginePtr create( const std::string &language );
		/// Appends the registered languages, in name order.
		static void registeredEngines( std::vector<std::string> &languages );
		static Creators &creators();
		/// @}

	protected :

		Engine();

};

} // namespace Korvel
