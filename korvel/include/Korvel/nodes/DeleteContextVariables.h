#pragma once

#include "Korvel/nodes/ContextProcessor.h"

namespace Korvel
{

class StringPlug;

/// Removes from the context of its input every variable whose name matches
/// one of the space-separated glob patterns of "variables".
class DeleteContextVariables : public ContextProcessor
{

	public :

		explicit DeleteContextVariables( const std::string &name = defaultName<DeleteContextVariables>() );
		~DeleteContextVariables() override;

		KORVEL_DECLARE_RUNTIMETYPED( DeleteContextVariables, ContextProcessor )

	public :

		/// The patterns, substituted when read; empty removes nothing.
		StringPlug *variablesPlug();
		const StringPlug *variablesPlug() const;

	protected :

		bool affectsContext( const Plug *input ) const override;
		void processContext( Context::EditableScope &context, boost::intrusive_ptr<const Tavrix::RefCounted> &storage ) const override;

	private :

		static size_t g_firstPlugIndex;

};

TAVRIX_DECLARE_PTR( DeleteContextVariables )

} // namespace Korvel
