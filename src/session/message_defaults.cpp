// The 84 operator texts as built, in code page 437.
#include "platform/terminal/cp437.h"
#include "session/messages.h"

namespace lirvax {

namespace {

// The number in each name is the message number used by DefaultMessage, counted from 1, while the
// tables below count from 0. Leading and trailing spaces belong to the text and count towards its
// length.
constexpr auto kDefault1 = Cp437(" LIRVAX Version");
// Accented letters are written normally in the source and take one code page 437 byte in the
// result: é becomes 0x82. A letter that this code page lacks has no such byte.
constexpr auto kDefault2 = Cp437(" Répertoire actuel : ");
constexpr auto kDefault3 = Cp437(" DEFINITION DES PARAMETRES ");
constexpr auto kDefault4 = Cp437(" RECEPTION D'UN FICHIER ASCII ");
constexpr auto kDefault5 = Cp437(" RECEPTION D'UN FICHIER BINAIRE ");
constexpr auto kDefault6 = Cp437(" EMISSION D'UN FICHIER ASCII OU OBJET ");
constexpr auto kDefault7 = Cp437(" EMISSION D'UN FICHIER BINAIRE ");
constexpr auto kDefault8 = Cp437(" VISUALISATION D'UN FICHIER ASCII ");
constexpr auto kDefault9 = Cp437(" VISUALISATION D'UN FICHIER BINAIRE ");
constexpr auto kDefault10 = Cp437(" EXECUTION DE : ");
// Padded to 36 characters before the colon, the same column as messages 21 to 28, though this one
// has no space after it.
constexpr auto kDefault11 = Cp437("Nom du programme extérieur          :");
constexpr auto kDefault12 = Cp437(" Presser une touche quelconque");
constexpr auto kDefault13 = Cp437(" Erreur d'entrée sortie--------");
constexpr auto kDefault14 = Cp437(" Nom de fichier incorrect");
constexpr auto kDefault15 = Cp437(" Nom de fichier déja attribué");
constexpr auto kDefault16 = Cp437(" Presser <ENTREE> pour confirmer");
constexpr auto kDefault17 = Cp437("Presser F3 pour annuler la fermeture automatique");
constexpr auto kDefault18 = Cp437("Presser <Ech.> pour terminer la transmission");
constexpr auto kDefault19 = Cp437("Fermeture automatique annulée ");
constexpr auto kDefault20 = Cp437("Régler à l'aide des flèches ou des touches + et - ");
// Messages 21 to 28 share one colon column. "Port série actif" has 16 characters and 20 spaces,
// "Cadence de réception" has 20 and 16, so the colon is the 37th character in both. A reworded
// label needs its padding adjusted to stay in line.
constexpr auto kDefault21 = Cp437("Port série actif                    : ");
constexpr auto kDefault22 = Cp437("Cadence de réception                : ");
constexpr auto kDefault23 = Cp437("Cadence d'émission                  : ");
constexpr auto kDefault24 = Cp437("Signaux de controle                 : ");
constexpr auto kDefault25 = Cp437("Changement de répertoire            : ");
constexpr auto kDefault26 = Cp437("Sortie vers DOS                     : ");
constexpr auto kDefault27 = Cp437("Affichage d'un répertoire           : ");
constexpr auto kDefault28 = Cp437("Spécifications de fichiers          : ");
constexpr auto kDefault29 = Cp437("Presser F4 pour changer les specifications des fichiers");
// A fragment, not a full sentence: the space at the front separates it from a preceding number and
// the one at the end from a following date.
constexpr auto kDefault30 = Cp437(" Octets , dernière modification le ");
constexpr auto kDefault31 = Cp437(" à ");
constexpr auto kDefault32 = Cp437(" n'existe pas");
constexpr auto kDefault33 = Cp437("Presser - puis <ENTREE> pour effacer le fichier selectionné");
constexpr auto kDefault34 =
    Cp437("Presser F3 pour enregistrer des fichier ne commencant pas par % ");
constexpr auto kDefault35 = Cp437("Chargement fichier ASCII en cours");
constexpr auto kDefault36 = Cp437("Presser <Ech.> pour retour au menu principal");
constexpr auto kDefault37 = Cp437("Entrer le nom de ce fichier ");
constexpr auto kDefault38 = Cp437("Attente de transmission ");
constexpr auto kDefault39 = Cp437("Enregistrement en cours ");
constexpr auto kDefault40 = Cp437("Nombre d'octets recus : ");
constexpr auto kDefault41 = Cp437("Entrer le nom du programme à émettre ");
constexpr auto kDefault42 = Cp437("Time out presser <Ech.> pour abandonner !");
constexpr auto kDefault43 = Cp437(" lignes émises ");
constexpr auto kDefault44 = Cp437(" lignes restantes");
constexpr auto kDefault45 = Cp437("Nombre de lignes dans le fichier ");
constexpr auto kDefault46 = Cp437("DATA TERMINAL non prêt ( presser <Ech.> )");
constexpr auto kDefault47 = Cp437("Nombre d'octets restants : ");
constexpr auto kDefault48 = Cp437("Curseur sur la ligne : ");
constexpr auto kDefault49 = Cp437("Entrer le nom du fichier à visualiser ");
constexpr auto kDefault50 = Cp437("Curseur en position ");
// This text and the next are padded to the same length, so their colons line up although the
// French wording differs by two characters.
constexpr auto kDefault51 = Cp437("Entrer le nom du fichier de référence  : ");
constexpr auto kDefault52 = Cp437("Entrer le nom du fichier à comparer    : ");
constexpr auto kDefault53 = Cp437("Fichier : ");
constexpr auto kDefault54 = Cp437("Presser <Ech.> pour quitter");
constexpr auto kDefault55 = Cp437("Emission du fichier      : ");
constexpr auto kDefault56 = Cp437(" Port ");
constexpr auto kDefault57 = Cp437("est protégé");
constexpr auto kDefault58 = Cp437(" Nom de chemin trop long ");
// Aligned with the text after it: 20 characters and one space here, 18 characters and three spaces
// there, so both colons are the 22nd character.
constexpr auto kDefault59 = Cp437("Fichier de référence : ");
constexpr auto kDefault60 = Cp437("Fichier à comparer   : ");
constexpr auto kDefault61 = Cp437("==== Fin de fichier ====");
constexpr auto kDefault62 = Cp437(" Frapper EXIT pour revenir à LIRVAX ");
// Exactly 70 characters, ending in the middle of a word. The assertion below ties that length to
// kMessageCapacity, so changing either one alone stops the build.
constexpr auto kDefault63 =
    Cp437("( Les commentaires des fichiers avec extension 'CMT' or 'ASC' seront s");
constexpr auto kDefault64 = Cp437("(Presser ALT X pour quitter LIRVAX)");
constexpr auto kDefault65 = Cp437(" Numéro de la première constante à utiliser ? ");
constexpr auto kDefault66 = Cp437(" Numéro de la constante traitée : ");
constexpr auto kDefault67 = Cp437(" Entrer le nom du fichier à convertir : ");
constexpr auto kDefault68 = Cp437(" Fichier en traitement : ");
constexpr auto kDefault69 = Cp437(" Dernière constante utilisée : ");
constexpr auto kDefault70 = Cp437(" Le résultat est dans le fichier : ");
// Holds a closing parenthesis without an opening one, so it only reads correctly after text that
// supplies the other half.
constexpr auto kDefault71 = Cp437(" lignes restantes )  ");
constexpr auto kDefault72 = Cp437(" Disque saturé");
constexpr auto kDefault73 = Cp437(" Disque protégé");
constexpr auto kDefault74 = Cp437(" Octets libres )");
constexpr auto kDefault75 = Cp437(" Spécification des fichiers ? ");
constexpr auto kDefault76 = Cp437("Presser ESPACE pour marquer/démarquer un fichier, F5 pour tous");
constexpr auto kDefault77 = Cp437(" Fichiers :");
constexpr auto kDefault78 = Cp437(" Ko libres ");
constexpr auto kDefault79 = Cp437(" Comptage des lignes ( Presser <ENTREE> pour interrompre )");
// Seven three-letter names with Sunday first. With the commas each name starts at four times its
// day number: Wednesday, day 3, starts at offset 12.
constexpr auto kDefault80 = Cp437("Dim,Lun,Mar,Mer,Jeu,Ven,Sam");
// The trailing space is deliberate padding in effect: this text and the next are both four
// characters long.
constexpr auto kDefault81 = Cp437("Oui ");
constexpr auto kDefault82 = Cp437("Non ");
constexpr auto kDefault83 = Cp437("Durée Time out en réception binaire : ");
constexpr auto kDefault84 = Cp437("Secs.");

// Message 63 is stored cut at the capacity.
static_assert(kDefault63.length == kMessageCapacity);

// Position decides the message number: entry k - 1 is message k. A surplus entry does not compile,
// but leaving one out of the middle would move each later text down by one number.
constexpr TextView kDefaults[kMessageCount] = {
    kDefault1,  kDefault2,  kDefault3,  kDefault4,  kDefault5,  kDefault6,  kDefault7,  kDefault8,
    kDefault9,  kDefault10, kDefault11, kDefault12, kDefault13, kDefault14, kDefault15, kDefault16,
    kDefault17, kDefault18, kDefault19, kDefault20, kDefault21, kDefault22, kDefault23, kDefault24,
    kDefault25, kDefault26, kDefault27, kDefault28, kDefault29, kDefault30, kDefault31, kDefault32,
    kDefault33, kDefault34, kDefault35, kDefault36, kDefault37, kDefault38, kDefault39, kDefault40,
    kDefault41, kDefault42, kDefault43, kDefault44, kDefault45, kDefault46, kDefault47, kDefault48,
    kDefault49, kDefault50, kDefault51, kDefault52, kDefault53, kDefault54, kDefault55, kDefault56,
    kDefault57, kDefault58, kDefault59, kDefault60, kDefault61, kDefault62, kDefault63, kDefault64,
    kDefault65, kDefault66, kDefault67, kDefault68, kDefault69, kDefault70, kDefault71, kDefault72,
    kDefault73, kDefault74, kDefault75, kDefault76, kDefault77, kDefault78, kDefault79, kDefault80,
    kDefault81, kDefault82, kDefault83, kDefault84};

// Runs entirely during compilation and copies the characters into the catalogue's own storage, so
// the changeable messages do not share memory with the defaults.
consteval MessageCatalogue BuiltCatalogue() {
  MessageCatalogue c;
  for (int k = 0; k < kMessageCount; ++k) {
    // The length is kept in one byte. The cast would silently drop higher bits, so texts must stay
    // below 256 characters.
    c.Table[k].length = static_cast<uint8_t>(kDefaults[k].length);
    // Copies exactly the text's length; the rest of the entry keeps its initial value. A text
    // longer than chars would index past the array, which is an error during constant evaluation
    // and so stops the build.
    for (size_t i = 0; i < kDefaults[k].length; ++i) c.Table[k].chars[i] = kDefaults[k].data[i];
  }
  return c;
}

}  // namespace

// constinit guarantees the texts are in place before any constructor of a static object runs, so
// such code can already read them. The object is not const: its entries can be replaced while the
// program runs.
constinit MessageCatalogue Messages = BuiltCatalogue();

// Returns the text as built, even when the entry in Messages has since been changed.
TextView DefaultMessage(int k) {
  // Numbers outside the range fall back to message 1, so 0 and 85 both give " LIRVAX Version".
  // This must precede the subtraction, or 0 would read index -1.
  if (k < 1 || k > kMessageCount) k = 1;
  return kDefaults[k - 1];
}

// Brings the catalogue back to what BuiltCatalogue produced, working on the live object, so texts
// changed at run time are lost.
void MessagesReset() {
  for (int k = 1; k <= kMessageCount; ++k) {
    // The entry is blanked as a whole before the default goes in, so no characters of a longer
    // replaced text can remain behind a shorter default.
    Messages.Table[k - 1] = MessageText();
    Messages.Table[k - 1] = kDefaults[k - 1];
  }
  // ExecPrefix lies outside the numbered table and has no built text; it goes back to its
  // default-constructed value, which is also what BuiltCatalogue leaves in it.
  Messages.ExecPrefix = MessageText();
}

}  // namespace lirvax
