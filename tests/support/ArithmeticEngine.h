/*
 * Supplies a small arithmetic expression engine for tests. `parse` turns the text into one
 * statement per written plug, each made of postfix programs that refer to inputs and variables by
 * index. `execute` collects the input and variable values in that same index order, runs the
 * programs on a stack and returns one vector of doubles per statement, from which `apply` sets an
 * output plug. `parse` must therefore come before `execute`, and the inputs must be passed in the
 * order in which `parse` listed them. `replace` renames plugs in the text through the same lexer,
 * without parsing it.
 */
#pragma once

#include "Korvel/boxes/Expression.h"
#include "Korvel/computation/Context.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"
#include "Tavrix/VectorTypedData.h"

#include "boost/format.hpp"

#include <atomic>
#include <cctype>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace TestSupport
{

/// A tiny expression language for the tests, parsed into data and evaluated
/// from that data: nothing in it runs code. A program is a list of
/// assignments separated by ";":
///
///     result.out = ( add.a + 2 ) * $frame - 1; vec.v = [ add.a, 0, $x ]
///
/// A plug is named by its path relative to the expression's parent. A right
/// side is a sum of products of numbers, plug values and context variables
/// ("$name", 0 when absent); a bracketed list gives one value to each child
/// of a compound plug, and a single value goes to every child. Plugs read
/// must be int, float or bool plugs; plugs written may also be compounds of
/// those. The value of each output is a `Tavrix::DoubleVectorData`.
class ArithmeticEngine : public Korvel::Expression::Engine
{

	public :

		static constexpr const char *language() { return "testArithmetic"; }

		// The policy is just stored and handed back by `executeCachePolicy`; it has no effect on
		// parsing or evaluation here.
		explicit ArithmeticEngine( Korvel::ValuePlug::CachePolicy policy = Korvel::ValuePlug::CachePolicy::Standard )
			:	m_policy( policy )
		{
		}

		/// Registers the language (under another name, when given), for
		/// engines with the given cache policy.
		static void registerLanguage( const std::string &name = language(), Korvel::ValuePlug::CachePolicy policy = Korvel::ValuePlug::CachePolicy::Standard )
		{
			// The lambda holds the policy by value, because it can be called long after this
			// function has returned. It makes a new engine on each call, so the parsed state is
			// not shared between engines.
			registerEngine( name, [policy] { return Korvel::Expression::EnginePtr( new ArithmeticEngine( policy ) ); } );
		}

		/// The number of `execute` calls by all engines of the language.
		static std::atomic<size_t> &executeCount()
		{
			// A static inside the function gives the program a single counter even when several
			// sources include this header. Nothing here resets it, so a test should compare the
			// counts before and after.
			static std::atomic<size_t> g_count( 0 );
			return g_count;
		}

		// Throws on a syntax error, an unknown or unsuitable plug, or a plug written twice. The
		// members are assigned after the parser has succeeded, so a failed parse leaves the
		// previous program in place, though the caller's lists may already be partly filled.
		void parse( Korvel::Expression *node, const std::string &expression, std::vector<Korvel::ValuePlug *> &inPlugs, std::vector<Korvel::ValuePlug *> &outPlugs, std::vector<Tavrix::InternedString> &contextVariables ) override
		{
			Parser parser( node, expression, inPlugs, outPlugs, contextVariables );
			m_statements = parser.parse();
			// Taken from the lists after parsing, since the indices in the programs are positions
			// in them.
			m_inputCount = inPlugs.size();
			m_variables = contextVariables;
		}

		// The result has one member per statement, in the order of the text, which is also the
		// order in which `parse` listed the output plugs.
		Tavrix::ConstObjectVectorPtr execute( const Korvel::Context *context, const std::vector<const Korvel::ValuePlug *> &proxyInputs ) const override
		{
			// Counted first, so calls that go on to throw are included.
			++executeCount();
			// `evaluate` indexes the inputs without a check, so their number has to match what
			// `parse` recorded.
			if( proxyInputs.size() != m_inputCount )
			{
				throw Tavrix::Exception( boost::str( boost::format( "Expected %d inputs, not %d" ) % m_inputCount % proxyInputs.size() ) );
			}
			// Inputs and variables are read once, up front, however many programs use them.
			std::vector<double> inputs;
			for( const Korvel::ValuePlug *plug : proxyInputs )
			{
				inputs.push_back( numberOf( plug ) );
			}
			std::vector<double> variables;
			for( const auto &name : m_variables )
			{
				variables.push_back( variableOf( context, name ) );
			}

			Tavrix::ObjectVectorPtr result = new Tavrix::ObjectVector;
			// Shared by all the programs to avoid allocating a stack for each; `evaluate` clears
			// it before use.
			std::vector<double> stack;
			for( const Statement &statement : m_statements )
			{
				Tavrix::DoubleVectorDataPtr values = new Tavrix::DoubleVectorData;
				for( const Program &component : statement )
				{
					values->writable().push_back( evaluate( component, inputs, variables, stack ) );
				}
				result->members().push_back( values );
			}
			return result;
		}

		Korvel::ValuePlug::CachePolicy executeCachePolicy() const override
		{
			return m_policy;
		}

		// Takes one member of the result of `execute`. A lone value is used whichever child is
		// being set; otherwise the child's position selects it. After `vec.v = [ 4, 5, 6 ]` the
		// second child has index 1 and gets 5.
		void apply( Korvel::ValuePlug *output, const Korvel::ValuePlug *topLevelOutput, const Tavrix::Object *value ) const override
		{
			const auto *values = Tavrix::runTimeCast<const Tavrix::DoubleVectorData>( value );
			if( !values || values->readable().empty() )
			{
				throw Tavrix::Exception( "Expected values" );
			}
			const std::vector<double> &v = values->readable();
			size_t index = 0;
			if( output != topLevelOutput )
			{
				while( index < topLevelOutput->children().size() && topLevelOutput->children()[index].get() != output )
				{
					++index;
				}
			}
			// If `output` is not a child of `topLevelOutput`, the search ends with the index equal
			// to the number of children, and `at` throws when there are no more values than that.
			setNumber( output, v.size() == 1 ? v[0] : v.at( index ) );
		}

		std::string identifier( const Korvel::Expression *node, const Korvel::ValuePlug *plug ) const override
		{
			return identifierOf( node, plug );
		}

		// Works on whole tokens, so renaming `add.a` leaves `add.ab` alone. The text is read once
		// and replaced names are not looked at again, so two plugs can swap names in one call.
		std::string replace( const Korvel::Expression *node, const std::string &expression, const std::vector<const Korvel::ValuePlug *> &oldPlugs, const std::vector<const Korvel::ValuePlug *> &newPlugs ) const override
		{
			std::unordered_map<std::string, std::string> replacements;
			// Surplus entries in the longer list are ignored, and so are pairs with a null plug or
			// one that has no name relative to the expression's parent.
			for( size_t i = 0; i < oldPlugs.size() && i < newPlugs.size(); ++i )
			{
				if( oldPlugs[i] && newPlugs[i] )
				{
					const std::string from = identifierOf( node, oldPlugs[i] );
					const std::string to = identifierOf( node, newPlugs[i] );
					if( !from.empty() && !to.empty() )
					{
						replacements[from] = to;
					}
				}
			}

			std::string result;
			size_t copied = 0;
			// Being lenient, it can also rewrite text that would not parse; the characters it
			// passes over are still copied to the result.
			Lexer lexer( expression, /* strict = */ false );
			for( Token token = lexer.next(); token.kind != Token::End; token = lexer.next() )
			{
				if( token.kind != Token::Reference )
				{
					continue;
				}
				auto it = replacements.find( token.text );
				if( it != replacements.end() )
				{
					// Copies the text since the last replacement, then the new name. In "x + a.b"
					// the reference begins at 4, so "x + " is copied first and `copied` moves to 4
					// + 3 = 7.
					result.append( expression, copied, token.begin - copied );
					result += it->second;
					copied = token.begin + token.text.size();
				}
			}
			// Adds what follows the last replacement, which is the whole text when nothing
			// matched.
			result.append( expression, copied, std::string::npos );
			return result;
		}

		// Writes an assignment of the plug's default values in the syntax that `parse` reads. A
		// compound "v" with defaults 1 and 2 gives "v = [ 1, 2 ]", and a plug that is neither a
		// number nor a compound gives an empty string.
		std::string defaultExpression( const Korvel::ValuePlug *output ) const override
		{
			const Korvel::Node *node = output->node();
			const std::string name = output->relativeName( node ? node->parent() : nullptr );
			std::ostringstream s;
			if( isNumber( output ) )
			{
				s << name << " = " << defaultNumberOf( output );
				return s.str();
			}
			if( !isCompound( output ) )
			{
				return "";
			}
			s << name << " = [";
			for( size_t i = 0; i < output->children().size(); ++i )
			{
				// The cast is valid because `isCompound` has already found each child to be a
				// value plug.
				s << ( i ? ", " : " " ) << defaultNumberOf( static_cast<const Korvel::ValuePlug *>( output->children()[i].get() ) );
			}
			s << " ]";
			return s.str();
		}

	private :

		/// One step of a program in postfix order.
		struct Step
		{
			enum Kind { Number, Input, Variable, Add, Subtract, Multiply, Negate } kind;
			// Used by `Number` steps; the other kinds leave it at 0.
			double number;
			// A position among the inputs for `Input` and among the variables for `Variable`; the
			// other kinds don't read it.
			size_t index;
		};
		using Program = std::vector<Step>;
		/// One program per value of the plug written.
		using Statement = std::vector<Program>;

		struct Token
		{
			enum Kind { Reference, Number, Variable, Symbol, End } kind;
			// For a variable this leaves out the "$", although `begin` points at it. Adding the
			// length of the text to `begin` thus gives the end of a reference, as `replace` needs,
			// but not the end of a variable.
			std::string text;
			size_t begin;
		};

		/// Splits the text into tokens. A strict lexer refuses characters
		/// that belong to no token; the lexer of `replace` passes over them.
		class Lexer
		{

			public :

				Lexer( const std::string &text, bool strict )
					:	m_text( text ), m_position( 0 ), m_strict( strict )
				{
				}

				// Returns the next token and moves past it. At the end of the text each further
				// call returns `End` again.
				Token next()
				{
					while( m_position < m_text.size() )
					{
						const size_t begin = m_position;
						const char c = m_text[begin];
						// The character functions of the C library are undefined for negative
						// values, which a plain `char` may hold, hence the casts here and below.
						if( std::isspace( static_cast<unsigned char>( c ) ) )
						{
							++m_position;
						}
						else if( isNameStart( c ) )
						{
							// Dotted names: a "." is part of a reference only
							// between two names.
							skipName();
							// Looks one character past the "." before taking it. In "a.b." the
							// last point is left for the next call, where a strict lexer returns
							// it as a symbol.
							while( m_position + 1 < m_text.size() && m_text[m_position] == '.' && isNameStart( m_text[m_position + 1] ) )
							{
								++m_position;
								skipName();
							}
							return { Token::Reference, m_text.substr( begin, m_position - begin ), begin };
						}
						else if( std::isdigit( static_cast<unsigned char>( c ) ) )
						{
							// A number has to begin with a digit, so ".5" is not one. A sign is a
							// token of its own, which `unary` deals with.
							while( m_position < m_text.size() && ( std::isdigit( static_cast<unsigned char>( m_text[m_position] ) ) || m_text[m_position] == '.' ) )
							{
								++m_position;
							}
							return { Token::Number, m_text.substr( begin, m_position - begin ), begin };
						}
						else if( c == '$' )
						{
							++m_position;
							// A ":" may be part of the name, so "$a:b" is one variable. A "$" with
							// no name after it gives an empty text, which `atom` refuses.
							while( m_position < m_text.size() && ( isNameChar( m_text[m_position] ) || m_text[m_position] == ':' ) )
							{
								++m_position;
							}
							return { Token::Variable, m_text.substr( begin + 1, m_position - begin - 1 ), begin };
						}
						else if( std::string( "=+-*;()[]," ).find( c ) != std::string::npos || m_strict )
						{
							// A strict lexer also returns unknown characters as symbols. No rule
							// of the grammar accepts them, so the parser's syntax error can quote
							// the character.
							++m_position;
							return { Token::Symbol, std::string( 1, c ), begin };
						}
						else
						{
							++m_position;
						}
					}
					return { Token::End, "", m_text.size() };
				}

			private :

				static bool isNameStart( char c ) { return std::isalpha( static_cast<unsigned char>( c ) ) || c == '_'; }
				static bool isNameChar( char c ) { return std::isalnum( static_cast<unsigned char>( c ) ) || c == '_'; }

				void skipName()
				{
					while( m_position < m_text.size() && isNameChar( m_text[m_position] ) )
					{
						++m_position;
					}
				}

				// A reference, so the text has to outlive the lexer.
				const std::string &m_text;
				size_t m_position;
				bool m_strict;

		};

		/// A recursive-descent parser of one program, which resolves the
		/// references it meets as it goes.
		class Parser
		{

			public :

				Parser( Korvel::Expression *node, const std::string &text, std::vector<Korvel::ValuePlug *> &inPlugs, std::vector<Korvel::ValuePlug *> &outPlugs, std::vector<Tavrix::InternedString> &variables )
					:	m_node( node ), m_lexer( text, /* strict = */ true ), m_inPlugs( inPlugs ), m_outPlugs( outPlugs ), m_variables( variables )
				{
					// The parser works one token ahead: from here on `m_token` is the next token
					// that has not been consumed.
					m_token = m_lexer.next();
				}

				// A ";" may also follow the last statement, so "a = 1;" is accepted. A second ";"
				// is not, because a statement has to begin with a reference. Empty text gives no
				// statements.
				std::vector<Statement> parse()
				{
					std::vector<Statement> statements;
					while( m_token.kind != Token::End )
					{
						statements.push_back( statement() );
						if( m_token.kind != Token::End )
						{
							expect( ";" );
						}
					}
					return statements;
				}

			private :

				Statement statement()
				{
					if( m_token.kind != Token::Reference )
					{
						syntaxError();
					}
					Korvel::ValuePlug *target = resolve( m_token.text );
					// Copied because `advance` replaces the token, while the message about the
					// number of values still needs the name.
					const std::string name = m_token.text;
					if( !isNumber( target ) && !isCompound( target ) )
					{
						throw Tavrix::Exception( boost::str( boost::format( "Plug \"%s\" is not a number" ) % name ) );
					}
					// Compares the resolved plugs, not their spelling.
					for( const Korvel::ValuePlug *written : m_outPlugs )
					{
						if( written == target )
						{
							throw Tavrix::Exception( boost::str( boost::format( "Plug \"%s\" is written twice" ) % name ) );
						}
					}
					// Each statement adds exactly one target, which keeps the output plugs in step
					// with the statements.
					m_outPlugs.push_back( target );
					advance();
					expect( "=" );

					Statement result;
					if( isSymbol( "[" ) )
					{
						advance();
						result.push_back( sum() );
						while( isSymbol( "," ) )
						{
							advance();
							result.push_back( sum() );
						}
						expect( "]" );
					}
					else
					{
						result.push_back( sum() );
					}

					// Either one value or one per child is allowed. For a plug with three children
					// "[ 1, 2 ]" is refused, while "7" and "[ 7 ]" both give 7 to each child.
					const size_t size = isCompound( target ) ? target->children().size() : 1;
					if( result.size() != 1 && result.size() != size )
					{
						throw Tavrix::Exception( boost::str( boost::format( "Plug \"%s\" takes %d values, not %d" ) % name % size % result.size() ) );
					}
					return result;
				}

				// The operator goes after both of its operands, and the loop groups from the left:
				// "a - b - c" becomes a b - c -, which is ( a - b ) - c.
				Program sum()
				{
					Program program = product();
					while( isSymbol( "+" ) || isSymbol( "-" ) )
					{
						// Has to be read before `advance` replaces the operator with the token
						// after it.
						const Step::Kind kind = isSymbol( "+" ) ? Step::Add : Step::Subtract;
						advance();
						append( program, product() );
						program.push_back( { kind, 0, 0 } );
					}
					return program;
				}

				// Sits one level below `sum`, so products bind more tightly: "2 + 3 * 4" becomes 2
				// 3 4 * +.
				Program product()
				{
					Program program = unary();
					while( isSymbol( "*" ) )
					{
						advance();
						append( program, unary() );
						program.push_back( { Step::Multiply, 0, 0 } );
					}
					return program;
				}

				// Calls itself after a "-", so "--a" is accepted. The sign applies before a
				// product: "-a * b" becomes a, negate, b, multiply.
				Program unary()
				{
					if( isSymbol( "-" ) )
					{
						advance();
						Program program = unary();
						program.push_back( { Step::Negate, 0, 0 } );
						return program;
					}
					return atom();
				}

				// Each branch that succeeds gives a program that leaves one value on the stack,
				// which the steps of the callers count on. Parentheses leave no step behind, as
				// the order of the steps already expresses them.
				Program atom()
				{
					Program program;
					if( m_token.kind == Token::Number )
					{
						program.push_back( { Step::Number, std::stod( m_token.text ), 0 } );
						advance();
					}
					else if( m_token.kind == Token::Reference )
					{
						program.push_back( { Step::Input, 0, inputIndex( m_token.text ) } );
						advance();
					}
					else if( m_token.kind == Token::Variable && !m_token.text.empty() )
					{
						program.push_back( { Step::Variable, 0, variableIndex( m_token.text ) } );
						advance();
					}
					else if( isSymbol( "(" ) )
					{
						advance();
						program = sum();
						expect( ")" );
					}
					else
					{
						syntaxError();
					}
					return program;
				}

				// Throws instead of returning null, so callers use the result without a check.
				Korvel::ValuePlug *resolve( const std::string &name ) const
				{
					Korvel::GraphComponent *parent = m_node->parent();
					Korvel::ValuePlug *plug = parent ? parent->descendant<Korvel::ValuePlug>( name ) : nullptr;
					if( !plug )
					{
						throw Tavrix::Exception( boost::str( boost::format( "Unknown plug \"%s\"" ) % name ) );
					}
					if( m_node->isAncestorOf( plug ) )
					{
						throw Tavrix::Exception( boost::str( boost::format( "Plug \"%s\" belongs to the expression" ) % name ) );
					}
					return plug;
				}

				// Returns the plug's position among the inputs, adding it on first use. `emplace`
				// inserts nothing when the plug is already known, so in "add.a * add.a" both
				// references get the same index and the plug is listed once.
				size_t inputIndex( const std::string &name )
				{
					Korvel::ValuePlug *plug = resolve( name );
					if( !isNumber( plug ) )
					{
						throw Tavrix::Exception( boost::str( boost::format( "Plug \"%s\" is not a number" ) % name ) );
					}
					auto it = m_inputIndices.emplace( plug, m_inPlugs.size() );
					if( it.second )
					{
						m_inPlugs.push_back( plug );
					}
					return it.first->second;
				}

				// Does for variables what `inputIndex` does for plugs, with the name as the key.
				size_t variableIndex( const std::string &name )
				{
					auto it = m_variableIndices.emplace( name, m_variables.size() );
					if( it.second )
					{
						m_variables.push_back( name );
					}
					return it.first->second;
				}

				static void append( Program &program, const Program &more )
				{
					program.insert( program.end(), more.begin(), more.end() );
				}

				bool isSymbol( const char *symbol ) const
				{
					return m_token.kind == Token::Symbol && m_token.text == symbol;
				}

				void expect( const char *symbol )
				{
					if( !isSymbol( symbol ) )
					{
						syntaxError();
					}
					advance();
				}

				void advance()
				{
					m_token = m_lexer.next();
				}

				// The end of the text has a message of its own because its token has no text to
				// quote.
				[[noreturn]] void syntaxError() const
				{
					if( m_token.kind == Token::End )
					{
						throw Tavrix::Exception( "Syntax error at end of expression" );
					}
					throw Tavrix::Exception( boost::str( boost::format( "Syntax error at \"%s\"" ) % m_token.text ) );
				}

				Korvel::Expression *m_node;
				Lexer m_lexer;
				Token m_token;
				// These lists belong to the caller and are filled while parsing, so entries added
				// before an error remain in them.
				std::vector<Korvel::ValuePlug *> &m_inPlugs;
				std::vector<Korvel::ValuePlug *> &m_outPlugs;
				std::vector<Tavrix::InternedString> &m_variables;
				// Finds the position of a plug already in `m_inPlugs`, so both must be extended
				// together.
				std::map<const Korvel::ValuePlug *, size_t> m_inputIndices;
				std::map<std::string, size_t> m_variableIndices;

		};

		// Runs one postfix program. It checks nothing, because the parser never makes an empty
		// program or an operator without its operands. "( 2 + 3 ) * 4" is 2 3 + 4 *, and the stack
		// goes 2; 2 3; 5; 5 4; 20.
		static double evaluate( const Program &program, const std::vector<double> &inputs, const std::vector<double> &variables, std::vector<double> &stack )
		{
			stack.clear();
			for( const Step &step : program )
			{
				switch( step.kind )
				{
					case Step::Number : stack.push_back( step.number ); break;
					case Step::Input : stack.push_back( inputs[step.index] ); break;
					case Step::Variable : stack.push_back( variables[step.index] ); break;
					case Step::Negate : stack.back() = -stack.back(); break;
					default :
					{
						// The right operand was pushed last and comes off first. The order matters
						// for subtraction: for "5 - 3", b is 3 and a is 5.
						const double b = stack.back();
						stack.pop_back();
						double &a = stack.back();
						a = step.kind == Step::Add ? a + b : step.kind == Step::Subtract ? a - b : a * b;
					}
				}
			}
			return stack.back();
		}

		// The path that `resolve` would look up, or an empty string when the expression has no
		// parent or the plug lies outside it.
		static std::string identifierOf( const Korvel::Expression *node, const Korvel::ValuePlug *plug )
		{
			const Korvel::GraphComponent *parent = node->parent();
			return parent && parent->isAncestorOf( plug ) ? plug->relativeName( parent ) : std::string();
		}

		static bool isNumber( const Korvel::ValuePlug *plug )
		{
			return Tavrix::runTimeCast<const Korvel::IntPlug>( plug ) || Tavrix::runTimeCast<const Korvel::FloatPlug>( plug ) || Tavrix::runTimeCast<const Korvel::BoolPlug>( plug );
		}

		// Looks one level down: the plug needs at least one child, and each child has to be a
		// number. Without the first test a plug with no children would pass, as the loop would
		// find nothing to object to.
		static bool isCompound( const Korvel::ValuePlug *plug )
		{
			if( plug->children().empty() )
			{
				return false;
			}
			for( const auto &child : plug->children() )
			{
				const auto *value = Tavrix::runTimeCast<const Korvel::ValuePlug>( child.get() );
				if( !value || !isNumber( value ) )
				{
					return false;
				}
			}
			return true;
		}

		// The plug must be one of the three number types, since the last cast is dereferenced
		// without a check. A bool gives 0 or 1.
		static double numberOf( const Korvel::ValuePlug *plug )
		{
			if( auto *i = Tavrix::runTimeCast<const Korvel::IntPlug>( plug ) )
			{
				return i->getValue();
			}
			if( auto *f = Tavrix::runTimeCast<const Korvel::FloatPlug>( plug ) )
			{
				return f->getValue();
			}
			return Tavrix::runTimeCast<const Korvel::BoolPlug>( plug )->getValue();
		}

		static double defaultNumberOf( const Korvel::ValuePlug *plug )
		{
			if( auto *i = Tavrix::runTimeCast<const Korvel::IntPlug>( plug ) )
			{
				return i->defaultValue();
			}
			if( auto *f = Tavrix::runTimeCast<const Korvel::FloatPlug>( plug ) )
			{
				return f->defaultValue();
			}
			return Tavrix::runTimeCast<const Korvel::BoolPlug>( plug )->defaultValue();
		}

		static void setNumber( Korvel::ValuePlug *plug, double value )
		{
			if( auto *i = Tavrix::runTimeCast<Korvel::IntPlug>( plug ) )
			{
				// Rounds to the nearest integer, with halves going away from zero, so 2.5 gives 3
				// and -2.5 gives -3. The cast alone would drop the fraction.
				i->setValue( static_cast<int>( std::lround( value ) ) );
			}
			else if( auto *f = Tavrix::runTimeCast<Korvel::FloatPlug>( plug ) )
			{
				f->setValue( static_cast<float>( value ) );
			}
			else if( auto *b = Tavrix::runTimeCast<Korvel::BoolPlug>( plug ) )
			{
				b->setValue( value != 0 );
			}
			else
			{
				throw Tavrix::Exception( "Expected a number plug" );
			}
		}

		// No data for the name counts as 0, while data that is neither a float nor an int throws,
		// so a variable of the wrong type does not pass for an absent one.
		static double variableOf( const Korvel::Context *context, const Tavrix::InternedString &name )
		{
			const Tavrix::DataPtr data = context->getAsData( name, nullptr );
			if( !data )
			{
				return 0;
			}
			if( auto *f = Tavrix::runTimeCast<const Tavrix::FloatData>( data.get() ) )
			{
				return f->readable();
			}
			if( auto *i = Tavrix::runTimeCast<const Tavrix::IntData>( data.get() ) )
			{
				return i->readable();
			}
			throw Tavrix::Exception( boost::str( boost::format( "Context variable \"%s\" is not a number" ) % name.string() ) );
		}

		Korvel::ValuePlug::CachePolicy m_policy;
		// Replaced by each successful `parse` along with the two members below, and only read by
		// `execute`. The indices in the statements have a meaning just for the inputs and
		// variables of that same parse.
		std::vector<Statement> m_statements;
		size_t m_inputCount = 0;
		std::vector<Tavrix::InternedString> m_variables;

};

} // namespace TestSupport
