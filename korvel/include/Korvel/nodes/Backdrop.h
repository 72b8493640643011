#pragma once

#include "Korvel/graph/Node.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"

namespace Korvel
{

/// An annotation in the graph: a titled, scalable panel with a description,
/// which the user interface draws behind the nodes it frames. It computes
/// nothing and has no outputs.
class Backdrop : public Node
{

	public :

		explicit Backdrop( const std::string &name = defaultName<Backdrop>() );
		~Backdrop() override;

		KORVEL_DECLARE_RUNTIMETYPED( Backdrop, Node )

	public :

		/// @name Plugs
		////////////////////////////////////////////////////////////////////
		/// @{
		/// "Title" by default.
		StringPlug *titlePlug();
		const StringPlug *titlePlug() const;
		/// At least 1.
		FloatPlug *scalePlug();
		const FloatPlug *scalePlug() const;
		StringPlug *descriptionPlug();
		const StringPlug *descriptionPlug() const;
		/// @}

	private :

		static size_t g_firstPlugIndex;

};

TAVRIX_DECLARE_PTR( Backdrop )

} // namespace Korvel
