"""What the program is expected to write, spelled out here rather than taken from the program
so that a changed byte there shows: the Python twin of dialogue_texts.h."""

MENU = (b"\nMenu Choices:\n\n"
        b"1. Display the list of People\n"
        b"2. Add a new person to the list\n"
        b"3. Change a person's name\n"
        b"4. Change a person's age\n"
        b"5. Change a person's GPA\n\n"
        b"6. Quit this program\n\n"
        b"Enter your choice: ")
INVALID = b"\n\n*** Invalid Choice: Please Reenter ***\n\n"
