#pragma once

#include "Korvel/computation/ValuePlug.h"

#include "Tavrix/SimpleTypedData.h"
#include "Tavrix/StringAlgo.h"

#include <string>

namespace Korvel
{

/// A plug holding one text. An input plug read inside a computation expands
/// the references in its text (to the frame and to context variables) against
/// the current context, for the kinds of substitution that its mask selects
/// (`Tavrix::StringAlgo::Substitutions`), so that one text, such as a file
/// name, can mean something different per frame or per context. Its hash
/// follows the expanded text.
class StringPlug : public ValuePlug
{

	public :

		/// `substitutions` is fixed for the plug's life; 0 never substitutes.
		explicit StringPlug(
			const std::string &name = defaultName<StringPlug>(),
			Direction direction = In,
			const std::string &defaultValue = "",
			unsigned flags = Default,
			unsigned substitutions = Tavrix::StringAlgo::AllSubstitutions
		);
		~StringPlug() override;

		KORVEL_DECLARE_RUNTIMETYPED( StringPlug, ValuePlug )

	public :

		/// Only string plugs.
		bool acceptsInput( const Plug *input ) const override;
		/// Keeps the default, the flags and the mask, but neither the value
		/// nor the input.
		PlugPtr createCounterpart( const std::string &name, Direction direction ) const override;

		const std::string &defaultValue() const;
		unsigned substitutions() const { return m_substitutions; }

		void setValue( const std::string &value );
		/// The text in the current context. An input plug with a non-zero
		/// mask, read inside a process, gives the text expanded against the
		/// current context; read outside any process it gives the raw text.
		std::string getValue( const Tavrix::MurmurHash *precomputedHash = nullptr ) const;

		/// Takes the value of another string plug, as that plug's `getValue`
		/// gives it. Throws "Unsupported plug type" for any other source.
		void setFrom( const ValuePlug *other ) override;

		/// An input plug with a non-zero mask whose text has substitutions
		/// hashes the expanded text, in the current context.
		Tavrix::MurmurHash hash() const override;
		using ValuePlug::hash;

	private :

		const unsigned m_substitutions;

};

TAVRIX_DECLARE_PTR( StringPlug )

} // namespace Korvel
