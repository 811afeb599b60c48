# The Ansible collection (ansible/): built and checked by ansible-galaxy,
# ansible-doc and ansible-test, and run by ansible-playbook against hosts
# over SSH (an sshd of the test's own) and a local one, with simulated
# keyboards.
if(BUILD_TESTING)
  add_test(NAME ansible_collection
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/ansible/collection.sh ${CMAKE_SOURCE_DIR}
            ${PROJECT_VERSION})
  set_tests_properties(ansible_collection PROPERTIES TIMEOUT 600 LABELS ansible)
endif()
if(BUILD_TESTING)
  add_test(NAME ansible_integration
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/ansible/integration.sh ${CMAKE_BINARY_DIR}
            ${CMAKE_SOURCE_DIR})
  set_tests_properties(ansible_integration PROPERTIES TIMEOUT 600 LABELS ansible
                       RESOURCE_LOCK pty SKIP_RETURN_CODE 77)
endif()
