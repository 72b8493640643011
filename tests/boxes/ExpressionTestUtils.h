#pragma once

#include "support/ArithmeticEngine.h"

#include "Korvel/boxes/Expression.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/plugs/CompoundNumericPlug.h"
#include "Korvel/plugs/NumericPlug.h"

#include <limits>
#include <string>

namespace ExpressionTest
{

/// A script with a node "src" of int plugs "a" and "b", a node "dst" of
/// plugs for expressions to write ("f" a float, "i" an int with default 3,
/// "v" a V3f, and "fixed", an int that takes no inputs) and an expression
/// node "e", with the test language registered.
struct ExpressionScript
{

	ExpressionScript()
		:	script( new Korvel::ScriptNode( "script" ) ), src( new Korvel::Node( "src" ) ), dst( new Korvel::Node( "dst" ) ), expression( new Korvel::Expression( "e" ) )
	{
		TestSupport::ArithmeticEngine::registerLanguage();
		src->addChild( intPlug( "a" ) );
		src->addChild( intPlug( "b" ) );
		dst->addChild( new Korvel::FloatPlug( "f" ) );
		dst->addChild( intPlug( "i", 3 ) );
		dst->addChild( new Korvel::V3fPlug( "v" ) );
		dst->addChild( intPlug( "fixed", 0, Korvel::Plug::Default & ~Korvel::Plug::AcceptsInputs ) );
		script->addChild( src );
		script->addChild( dst );
		script->addChild( expression );
	}

	static Korvel::IntPlugPtr intPlug( const std::string &name, int defaultValue = 0, unsigned flags = Korvel::Plug::Default )
	{
		return new Korvel::IntPlug( name, Korvel::Plug::In, defaultValue, std::numeric_limits<int>::lowest(), std::numeric_limits<int>::max(), flags );
	}

	void set( const std::string &text, const std::string &language = TestSupport::ArithmeticEngine::language() )
	{
		expression->setExpression( text, language );
	}

	std::string get() const
	{
		std::string language;
		return expression->getExpression( language );
	}

	Korvel::IntPlug *a() const { return src->getChild<Korvel::IntPlug>( "a" ); }
	Korvel::IntPlug *b() const { return src->getChild<Korvel::IntPlug>( "b" ); }
	Korvel::FloatPlug *f() const { return dst->getChild<Korvel::FloatPlug>( "f" ); }
	Korvel::IntPlug *i() const { return dst->getChild<Korvel::IntPlug>( "i" ); }
	Korvel::V3fPlug *v() const { return dst->getChild<Korvel::V3fPlug>( "v" ); }
	Korvel::IntPlug *fixed() const { return dst->getChild<Korvel::IntPlug>( "fixed" ); }

	Korvel::ScriptNodePtr script;
	Korvel::NodePtr src;
	Korvel::NodePtr dst;
	Korvel::ExpressionPtr expression;

};

} // namespace ExpressionTest
