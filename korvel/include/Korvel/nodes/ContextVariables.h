#pragma once

#include "Korvel/nodes/ContextProcessor.h"
#include "Korvel/plugs/TypedObjectPlug.h"

namespace Korvel
{

class CompoundDataPlug;

/// Adds variables to the context of its input: the enabled members of
/// "variables" and the entries of "extraVariables". On a clash of names an
/// entry of "extraVariables" wins over a member, and the first of several
/// members of one name wins over the later ones.
///
/// The two are combined on the internal output "__combinedVariables", an
/// ordinary computed value that is built once per context and cached; the
/// processed context points into it rather than copying the values. Values
/// of the scalar, vector, box, matrix, quaternion, colour, string, spline,
/// transformation, half, 64-bit and date-time data classes may be added;
/// other data (a compound, an object, a path matcher) makes every hash and
/// compute of "out" throw alike. The node registers each of its classes with
/// the contexts' registry (`Context::Value::registerType`) when the library
/// loads, so that whatever it adds can be copied with a context and read
/// back as data.
class ContextVariables : public ContextProcessor
{

	public :

		explicit ContextVariables( const std::string &name = defaultName<ContextVariables>() );
		~ContextVariables() override;

		KORVEL_DECLARE_RUNTIMETYPED( ContextVariables, ContextProcessor )

	public :

		/// @name Plugs
		////////////////////////////////////////////////////////////////////
		/// @{
		/// Named members, each added unless disabled or unnamed.
		CompoundDataPlug *variablesPlug();
		const CompoundDataPlug *variablesPlug() const;
		/// A whole map of variables as one value.
		AtomicCompoundDataPlug *extraVariablesPlug();
		const AtomicCompoundDataPlug *extraVariablesPlug() const;
		/// The variables that the node adds, combined from the two above.
		AtomicCompoundDataPlug *combinedVariablesPlug();
		const AtomicCompoundDataPlug *combinedVariablesPlug() const;
		/// @}

		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override;
		void hash( const ValuePlug *output, const Context *context, Tavrix::MurmurHash &h ) const override;
		void compute( ValuePlug *output, const Context *context ) const override;

	protected :

		bool affectsContext( const Plug *input ) const override;
		void processContext( Context::EditableScope &context, boost::intrusive_ptr<const Tavrix::RefCounted> &storage ) const override;

	private :

		static size_t g_firstPlugIndex;

};

TAVRIX_DECLARE_PTR( ContextVariables )

} // namespace Korvel
