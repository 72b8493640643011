#pragma once

#include "Korvel/nodes/ContextProcessor.h"

namespace Korvel
{

template<typename T> class NumericPlug;
using FloatPlug = NumericPlug<float>;

/// Evaluates its input at another frame: the frame times "speed", plus
/// "offset". A speed of 0 holds every frame at the offset.
class TimeWarp : public ContextProcessor
{

	public :

		explicit TimeWarp( const std::string &name = defaultName<TimeWarp>() );
		~TimeWarp() override;

		KORVEL_DECLARE_RUNTIMETYPED( TimeWarp, ContextProcessor )

	public :

		/// @name Plugs
		////////////////////////////////////////////////////////////////////
		/// @{
		FloatPlug *speedPlug();
		const FloatPlug *speedPlug() const;
		FloatPlug *offsetPlug();
		const FloatPlug *offsetPlug() const;
		/// @}

	protected :

		bool affectsContext( const Plug *input ) const override;
		/// Throws when the context has no frame.
		void processContext( Context::EditableScope &context, boost::intrusive_ptr<const Tavrix::RefCounted> &storage ) const override;

	private :

		static size_t g_firstPlugIndex;

};

TAVRIX_DECLARE_PTR( TimeWarp )

} // namespace Korvel
