#pragma once

#include "Korvel/graph/GraphComponent.h"
#include "Korvel/graph/ScriptContainer.h"

#include "Tavrix/Object.h"

#include "boost/signals2/signal.hpp"

#include <string>

namespace Korvel
{

class Preferences;

/// The top of an application's component tree. It holds the open documents
/// in its "scripts" container, the application's preferences in its
/// "preferences" node, and the clipboard that copying and pasting in every
/// script go through; it also knows where the user's preference files live.
///
/// The root is normally made by the scripting layer, which derives from it
/// to save preferences; this class only defines the interface. It takes no
/// children beside its two own and never has a parent.
class ApplicationRoot : public GraphComponent
{

	public :

		explicit ApplicationRoot( const std::string &name = defaultName<ApplicationRoot>() );
		~ApplicationRoot() override;

		KORVEL_DECLARE_RUNTIMETYPED( ApplicationRoot, GraphComponent )

	public :

		/// True only while the root has fewer than two children, so nothing
		/// can join the built-in "scripts" and "preferences".
		bool acceptsChild( const GraphComponent *potentialChild ) const override;
		/// Always false.
		bool acceptsParent( const GraphComponent *potentialParent ) const override;

		/// The child "scripts", or null when it is not a script container.
		ScriptContainer *scripts();
		const ScriptContainer *scripts() const;

		/// The child "preferences", or null when it is not a `Preferences`.
		Preferences *preferences();
		const Preferences *preferences() const;

		/// @name Clipboard
		////////////////////////////////////////////////////////////////////
		//@{
		using RootSignal = boost::signals2::signal<void ( ApplicationRoot * )>;

		/// Null until something was put on the clipboard.
		const Tavrix::Object *getClipboardContents() const;
		/// Puts a deep copy of `contents` on the clipboard and emits
		/// `clipboardContentsChangedSignal`, unless the clipboard already
		/// holds an equal object, in which case nothing happens. Throws
		/// `Tavrix::InvalidArgumentException` for null contents.
		void setClipboardContents( const Tavrix::Object *contents );
		/// (root), after the clipboard changed.
		RootSignal &clipboardContentsChangedSignal();
		//@}

		/// @name Preferences files
		////////////////////////////////////////////////////////////////////
		//@{
		/// `$HOME/korvel/startup/` followed by the root's name. The directory
		/// is created, with any missing parents, before the path is returned.
		/// Throws `Tavrix::Exception` when HOME is not set, and the file-system
		/// error when the directory cannot be created.
		std::string preferencesLocation() const;
		/// `preferencesLocation()` followed by "/preferences.py".
		std::string defaultPreferencesFileName() const;
		/// Saves to `defaultPreferencesFileName()`.
		void savePreferences() const;
		/// Writes the preferences to `fileName`. Only the scripting layer,
		/// which writes them in its own language, can: the base class throws.
		virtual void savePreferences( const std::string &fileName ) const;
		//@}

	private :

		Tavrix::ConstObjectPtr m_clipboardContents;
		RootSignal m_clipboardContentsChangedSignal;

};

TAVRIX_DECLARE_PTR( ApplicationRoot )

} // namespace Korvel
